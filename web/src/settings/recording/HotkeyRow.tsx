import type { HotkeyConfig } from "../../bridge";
import { Button, Card, Pill } from "../../shared/kit";
import { KeyCombo } from "../../shared/kit/KeyCombo";
import { split_binding } from "./binding";
import { mode_info } from "./hotkey_modes";

export interface HotkeyRowProps {
  hotkey: HotkeyConfig;
  canRemove: boolean;
  onEdit: () => void;
  onRemove: () => void;
}

export function HotkeyRow({ hotkey, canRemove, onEdit, onRemove }: HotkeyRowProps) {
  const mode = mode_info(hotkey.mode);
  return (
    <li>
      <Card className="hotkey-row">
        <h3 className="hotkey-row__name text-mono-md truncate" title={hotkey.name}>
          {hotkey.name}
        </h3>
        <div className="hotkey-row__combo">
          <KeyCombo keys={split_binding(hotkey.binding)} />
        </div>
        {/* A paragraph, so the mode's name reaches screen readers (a bare inline item may not). */}
        <p className="hotkey-row__mode">
          <Pill tone={mode.pill}>{mode.label}</Pill>
        </p>
        <div className="hotkey-row__actions">
          <Button variant="secondary" size="sm" onClick={onEdit} aria-label={`Edit ${hotkey.name}`}>
            Edit
          </Button>
          <Button
            variant="danger"
            size="sm"
            disabled={!canRemove}
            onClick={onRemove}
            aria-label={`Remove ${hotkey.name}`}
          >
            Remove
          </Button>
        </div>
      </Card>
    </li>
  );
}
