import { useEffect, useState } from "react";
import { error_text, invoke, type MacroConfig, type MacroKind } from "../../bridge";
import { Button, SegmentedControl } from "../../shared/kit";
import { Field } from "../../shared/kit/Field";
import { Modal } from "../../shared/kit/Modal";
import { TextInput } from "../../shared/kit/TextInput";
import { macro_from_draft, macro_valid } from "./macro_rules";

export interface MacroEditorProps {
  open: boolean;
  macro: MacroConfig | null;
  onClose: () => void;
  /** Rejects with the failure when the save did not happen; the editor then stays open. */
  onSave: (macro: MacroConfig) => Promise<void>;
}

const KIND_HELP: Record<MacroKind, string> = {
  exact: "Exact: replaces the whole transcription if it matches the trigger. Case-insensitive.",
  regex:
    "Regex: substitutes matching portions only — useful for jargon (\\bk8s\\b → kubernetes). Case-sensitive unless you prefix the pattern with (?i).",
};

/** The engine's error for a regex pattern, or null when it compiles (or cannot be checked). */
async function check_pattern(pattern: string): Promise<string | null> {
  try {
    return await invoke("check_macro_pattern", { pattern });
  } catch {
    return null;
  }
}

export function MacroEditor({ open, macro, onClose, onSave }: MacroEditorProps) {
  const [trigger, set_trigger] = useState("");
  const [replacement, set_replacement] = useState("");
  const [kind, set_kind] = useState<MacroKind>("exact");
  const [saving, set_saving] = useState(false);
  const [error, set_error] = useState<string | null>(null);
  const [pattern_error, set_pattern_error] = useState<string | null>(null);

  useEffect(() => {
    if (!open) return;
    set_trigger(macro?.pattern ?? "");
    set_replacement(macro?.replacement ?? "");
    set_kind(macro?.kind ?? "exact");
    set_error(null);
    set_pattern_error(null);
  }, [open, macro]);

  const draft = { trigger, replacement, kind };
  const pattern = kind === "regex" ? trigger.trim() : "";

  // A regex is checked by the engine that runs it at dictation time, so a pattern it refuses is
  // shown here, under the field, instead of failing silently at the next dictation.
  useEffect(() => {
    if (!open || pattern === "") {
      set_pattern_error(null);
      return;
    }
    let current = true;
    check_pattern(pattern).then((text) => current && set_pattern_error(text));
    return () => {
      current = false;
    };
  }, [open, pattern]);

  const valid = macro_valid(draft) && pattern_error === null;

  const submit = async () => {
    if (!valid || saving) return;
    set_saving(true);
    set_error(null);
    try {
      if (pattern !== "") {
        const refused = await check_pattern(pattern);
        if (refused !== null) {
          set_pattern_error(refused);
          return;
        }
      }
      await onSave(macro_from_draft(draft));
    } catch (e) {
      set_error(error_text(e));
    } finally {
      set_saving(false);
    }
  };

  return (
    <Modal open={open} onClose={onClose} title={macro ? "Edit macro" : "Add macro"} size="md" onSubmit={() => void submit()}>
      <div className="section-stack--tight">
        <Field label="Trigger phrase" help={'The spoken phrase that triggers this macro. E.g. "deploy staging".'}>
          <TextInput value={trigger} placeholder={'e.g. "deploy staging"'} onChange={(e) => set_trigger(e.target.value)} />
          {pattern_error !== null && (
            <p className="text-caption text-error mt-2" role="alert" data-testid="pattern-error">
              {pattern_error}
            </p>
          )}
        </Field>
        <Field label="Replacement" help={'The text to insert. E.g. "npm run deploy:staging".'}>
          <TextInput
            value={replacement}
            placeholder={'e.g. "npm run deploy:staging"'}
            onChange={(e) => set_replacement(e.target.value)}
          />
        </Field>
        <Field label="Kind" help={KIND_HELP[kind]}>
          <SegmentedControl
            value={kind}
            options={[
              { value: "exact", label: "Exact match", tone: "ice" },
              { value: "regex", label: "Regex", tone: "warn" },
            ]}
            onChange={(v) => set_kind(v as MacroKind)}
            ariaLabel="Macro match kind"
          />
        </Field>
        {error !== null && (
          <div className="error-box text-body-sm" role="alert">
            {error}
          </div>
        )}
      </div>
      <div className="dialog-actions">
        <Button variant="secondary" size="sm" onClick={onClose}>
          Cancel
        </Button>
        <Button variant="primary" size="sm" disabled={!valid || saving} onClick={() => void submit()}>
          {saving ? "Saving…" : "Save"}
        </Button>
      </div>
    </Modal>
  );
}
