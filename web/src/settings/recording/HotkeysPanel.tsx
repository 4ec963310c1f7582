import { useCallback, useEffect, useState } from "react";
import { error_text, invoke, type HotkeyConfig } from "../../bridge";
import { Button, Card, Pill } from "../../shared/kit";
import { ConfirmDialog } from "../../shared/kit/ConfirmDialog";
import { EmptyState } from "../../shared/kit/EmptyState";
import { SectionHeader } from "../../shared/kit/SectionHeader";
import { useSaveFlash } from "../../shared/kit/SaveStateProvider";
import { useToast } from "../../shared/kit/ToastProvider";
import { useAlive } from "../../shared/use_alive";
import { BARE_KEY_TEXT, binding_problem } from "./binding_rule";
import { HotkeyEditor, type HotkeyDraft } from "./HotkeyEditor";
import { HotkeyRow } from "./HotkeyRow";
import { HOTKEY_MODES, mode_info } from "./hotkey_modes";

function taken_issue_text(issues: readonly string[]): string {
  if (issues.length === 1) {
    return (
      `"${issues[0]}" couldn't be registered — another app may already be using it. ` +
      "Pick a different combination below."
    );
  }
  return (
    `These bindings couldn't be registered (another app may be using them): ${issues.join(", ")}. ` +
    "Pick different combinations below."
  );
}

export function registration_issue_text(issues: readonly string[]): string {
  // A bare typing key was refused by the program itself, not taken by another app: say so.
  const bare = issues.filter((binding) => binding_problem(binding) === BARE_KEY_TEXT);
  const unusable = issues.filter((binding) => ![null, BARE_KEY_TEXT].includes(binding_problem(binding)));
  const taken = issues.filter((binding) => binding_problem(binding) === null);
  const texts: string[] = [];
  if (bare.length > 0) {
    const quoted = bare.map((binding) => `"${binding}"`).join(", ");
    texts.push(`${quoted} can't be a hotkey on its own. ${BARE_KEY_TEXT}`);
  }
  // A hand-edited binding the program cannot read at all.
  for (const binding of unusable) texts.push(binding_problem(binding) ?? "");
  if (taken.length > 0) texts.push(taken_issue_text(taken));
  return texts.join(" ");
}

export function HotkeysPanel() {
  const [hotkeys, set_hotkeys] = useState<HotkeyConfig[]>([]);
  const [error, set_error] = useState<string | null>(null);
  const [issues, set_issues] = useState<string[]>([]);
  const [editor_open, set_editor_open] = useState(false);
  const [editing, set_editing] = useState<HotkeyConfig | null>(null);
  const [removing, set_removing] = useState<HotkeyConfig | null>(null);
  const alive = useAlive();
  const toast = useToast();
  const { flash } = useSaveFlash();

  const reload = useCallback(async () => {
    try {
      const config = await invoke("get_config");
      if (alive.current) set_hotkeys(config.hotkeys ?? []);
    } catch (e) {
      if (alive.current) set_error(error_text(e));
    }
  }, []);

  useEffect(() => {
    void reload();
    invoke("hotkey_registration_issues").then(
      (list) => alive.current && set_issues(list ?? []),
      () => undefined,
    );
  }, [reload]);

  const open_editor = (hotkey: HotkeyConfig | null) => {
    set_editing(hotkey);
    set_editor_open(true);
  };

  const save = async (draft: HotkeyDraft, stored: HotkeyConfig | null) => {
    set_error(null);
    try {
      if (stored) {
        if (draft.binding !== stored.binding) {
          await invoke("rebind_hotkey", { name: stored.name, newBinding: draft.binding });
        }
        if (draft.mode !== mode_info(stored.mode).mode) {
          await invoke("set_hotkey_mode", { name: stored.name, mode: draft.mode });
        }
      } else {
        await invoke("add_hotkey", { name: draft.name, binding: draft.binding, mode: draft.mode });
      }
    } catch (e) {
      if (alive.current) set_error(error_text(e));
      throw e;
    }
    await reload();
    flash();
    set_editor_open(false);
  };

  const confirm_remove = () => {
    const target = removing;
    set_removing(null);
    if (!target) return;
    set_error(null);
    invoke("remove_hotkey", { name: target.name }).then(
      async () => {
        await reload();
        flash();
      },
      (e) => {
        const text = error_text(e);
        toast.error(`Remove failed: ${text}`);
        if (alive.current) set_error(text);
      },
    );
  };

  const can_remove = hotkeys.length > 1;

  return (
    <div className="section-stack--tight">
      <SectionHeader
        level={2}
        title="Hotkeys"
        description="Keyboard shortcuts that trigger recording. Each hotkey has a mode that controls how the resulting text is processed."
        actions={
          <Button variant="secondary" size="sm" onClick={() => open_editor(null)}>
            + Add hotkey
          </Button>
        }
      />
      {issues.length > 0 && (
        <Card className="p-4 card--error">
          <h3 className="text-caption-up uppercase text-error">Hotkey not active</h3>
          <p className="text-body-sm text-body mt-1">{registration_issue_text(issues)}</p>
        </Card>
      )}
      <Card className="p-4">
        <ul className="mode-legend" aria-label="Hotkey modes">
          {HOTKEY_MODES.map((m) => (
            <li key={m.mode} className="mode-legend__row">
              <Pill tone={m.pill}>{m.label}</Pill>
              <p className="text-caption text-body">{m.legend}</p>
            </li>
          ))}
        </ul>
      </Card>
      {hotkeys.length === 0 ? (
        <EmptyState
          title="You need at least one hotkey"
          description="Quillory listens to a global shortcut. Pick a combo that doesn't clash with your daily tools — Ctrl+. is a safe default."
          action={
            <Button variant="primary" size="sm" onClick={() => open_editor(null)}>
              + Add hotkey
            </Button>
          }
        />
      ) : (
        <ul className="hotkey-list" aria-label="Hotkeys">
          {hotkeys.map((hotkey) => (
            <HotkeyRow
              key={hotkey.name}
              hotkey={hotkey}
              canRemove={can_remove}
              onEdit={() => open_editor(hotkey)}
              onRemove={() => set_removing(hotkey)}
            />
          ))}
        </ul>
      )}
      {error !== null && (
        <p className="error-box" role="alert" data-testid="hotkeys-error">
          {error}
        </p>
      )}
      <HotkeyEditor open={editor_open} editing={editing} onClose={() => set_editor_open(false)} onSave={save} />
      <ConfirmDialog
        open={removing !== null}
        title="Remove this hotkey?"
        description={
          removing && (
            <p>
              <code className="font-mono">{removing.name}</code>
              {" ("}
              <code className="font-mono">{removing.binding}</code>
              {") will stop triggering recordings. You can add it again any time."}
            </p>
          )
        }
        confirmLabel="Remove"
        tone="danger"
        onConfirm={confirm_remove}
        onCancel={() => set_removing(null)}
      />
    </div>
  );
}
