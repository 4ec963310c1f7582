import { Fragment } from "react";
import { Keycap } from "./Keycap";

/** Keys as chips joined by "+"; read out as one name such as "Ctrl+Shift+K". */
export function KeyCombo({ keys }: { keys: readonly string[] }) {
  return (
    <span className="key-combo" role="img" aria-label={keys.join("+")}>
      {keys.map((key, index) => (
        <Fragment key={`${index}-${key}`}>
          {index > 0 && (
            <span className="key-combo__plus text-mono-sm text-faint" aria-hidden="true">
              +
            </span>
          )}
          <Keycap>{key}</Keycap>
        </Fragment>
      ))}
    </span>
  );
}
