import { useEffect, useState } from "react";
import { error_text, type HotkeyConfig, type HotkeyMode } from "../../bridge";
import { Button, SegmentedControl } from "../../shared/kit";
import { Field } from "../../shared/kit/Field";
import { Modal } from "../../shared/kit/Modal";
import { TextInput } from "../../shared/kit/TextInput";
import { binding_problem } from "./binding_rule";
import { HOTKEY_MODES, mode_info } from "./hotkey_modes";
import { KeyCapture } from "./KeyCapture";
import { useHotkeySuspension } from "./use_hotkey_suspension";

export interface HotkeyDraft {
  name: string;
  binding: string;
  mode: HotkeyMode;
}

export interface HotkeyEditorProps {
  open: boolean;
  /** The hotkey being edited; null when adding. */
  editing: HotkeyConfig | null;
  onClose: () => void;
  /** Saves the draft; a rejection's text is shown in the editor, which stays open. */
  onSave: (draft: HotkeyDraft, editing: HotkeyConfig | null) => Promise<void>;
}

export function HotkeyEditor({ open, editing, onClose, onSave }: HotkeyEditorProps) {
  const [name, set_name] = useState("");
  const [binding, set_binding] = useState("");
  const [mode, set_mode] = useState<HotkeyMode>("normal");
  const [saving, set_saving] = useState(false);
  const [error, set_error] = useState<string | null>(null);
  useHotkeySuspension(open);

  useEffect(() => {
    if (!open) return;
    set_name(editing?.name ?? "");
    set_binding(editing?.binding ?? "");
    set_mode(editing ? mode_info(editing.mode).mode : "normal");
    set_error(null);
    set_saving(false);
  }, [open, editing]);

  const problem = binding_problem(binding);
  const valid = binding.trim() !== "" && problem === null && (editing !== null || name.trim() !== "");

  const save = () => {
    if (!valid || saving) return;
    set_saving(true);
    set_error(null);
    onSave({ name: name.trim(), binding: binding.trim(), mode }, editing)
      .catch((e: unknown) => set_error(error_text(e)))
      .finally(() => set_saving(false));
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      title={editing ? `Edit hotkey: ${editing.name}` : "Add hotkey"}
      size="md"
      onSubmit={save}
    >
      <div className="editor-fields">
        <Field label="Name" help={'A short identifier for this hotkey. E.g. "code-mode" or "research".'}>
          <TextInput
            value={name}
            onChange={(event) => set_name(event.target.value)}
            disabled={editing !== null}
            placeholder={'e.g. "code-mode"'}
          />
        </Field>
        <Field label="Shortcut">
          <KeyCapture value={binding} onChange={set_binding} />
          {problem !== null && (
            <p className="text-caption text-error mt-2" role="alert" data-testid="binding-problem">
              {problem}
            </p>
          )}
        </Field>
        <Field label="Mode" help={mode_info(mode).editor_help}>
          <SegmentedControl
            value={mode}
            options={HOTKEY_MODES.map((m) => ({ value: m.mode, label: m.label, tone: m.segment }))}
            onChange={(value) => set_mode(value as HotkeyMode)}
            ariaLabel="Hotkey mode"
          />
        </Field>
        {error !== null && (
          <p className="error-box" role="alert">
            {error}
          </p>
        )}
      </div>
      <div className="dialog-actions dialog-actions--ruled">
        <Button variant="secondary" size="sm" onClick={onClose}>
          Cancel
        </Button>
        <Button variant="primary" size="sm" disabled={!valid || saving} onClick={save}>
          {saving ? "Saving…" : "Save"}
        </Button>
      </div>
    </Modal>
  );
}
