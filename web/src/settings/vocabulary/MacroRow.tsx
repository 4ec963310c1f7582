import type { MacroConfig } from "../../bridge";
import { Button, Card, Pill } from "../../shared/kit";

export interface MacroRowProps {
  macro: MacroConfig;
  onEdit: () => void;
  onRemove: () => void;
}

export function MacroRow({ macro, onEdit, onRemove }: MacroRowProps) {
  return (
    <Card className="macro-row">
      <div className="macro-row__line" role="group" aria-label={`Macro ${macro.pattern}`}>
        <code className="macro-row__pattern">{macro.pattern}</code>
        <span className="text-muted" aria-hidden="true">
          →
        </span>
        <span className="macro-row__replacement">{macro.replacement}</span>
        <Pill tone={macro.kind === "regex" ? "warn" : "accent"}>{macro.kind}</Pill>
        <Button variant="secondary" size="sm" onClick={onEdit} aria-label={`Edit ${macro.pattern}`}>
          Edit
        </Button>
        <Button variant="danger" size="sm" onClick={onRemove} aria-label={`Remove ${macro.pattern}`}>
          Remove
        </Button>
      </div>
    </Card>
  );
}
