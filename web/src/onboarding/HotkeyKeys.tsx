import { Fragment } from "react";
import { Keycap } from "../shared/kit";
import { split_binding } from "../shared/binding_keys";

export interface HotkeyKeysProps {
  /** The binding text; nothing is drawn while it is not known yet. */
  binding: string | null;
  active?: boolean;
}

/** A binding as keycaps joined by "+", read out as the binding itself ("Ctrl+Alt+D"). */
export function HotkeyKeys({ binding, active = false }: HotkeyKeysProps) {
  if (binding === null) return null;
  return (
    <span className="onb-keys" role="img" aria-label={binding}>
      {split_binding(binding).map((key, index) => (
        <Fragment key={`${index}-${key}`}>
          {index > 0 && (
            <span className="text-muted" aria-hidden="true">
              +
            </span>
          )}
          <Keycap active={active}>{key}</Keycap>
        </Fragment>
      ))}
    </span>
  );
}
