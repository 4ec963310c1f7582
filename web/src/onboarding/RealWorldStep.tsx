import { useState } from "react";
import { Card } from "../shared/kit";
import { useEvent } from "../shared/use_event";
import { HotkeyKeys } from "./HotkeyKeys";
import { usePrimaryHotkey } from "./use_primary_hotkey";

export interface RealWorldStepProps {
  onDone: () => void;
}

export function RealWorldStep({ onDone }: RealWorldStepProps) {
  const [injected, set_injected] = useState(false);
  const hotkey = usePrimaryHotkey();
  useEvent(
    "text-injected",
    () => {
      set_injected(true);
      onDone();
    },
    !injected,
  );

  if (injected) {
    return (
      <div className="onb-step onb-step--center">
        <Card variant="hero" className="onb-card onb-card--cinematic">
          <div role="status" className="onb-card-text">
            <h1 className="text-display-lg onb-injected" tabIndex={-1}>
              ✓ Words injected.
            </h1>
            <p className="text-body-md text-body">Your sentence appeared at your cursor. Quillory works.</p>
          </div>
        </Card>
      </div>
    );
  }
  return (
    <div className="onb-step">
      <h1 className="text-display-lg onb-heading" tabIndex={-1}>
        Try it for real.
      </h1>
      <p className="text-body-md text-body onb-lead">
        Open any text field — your editor, a Slack message, a search bar — then dictate. We'll celebrate when it
        works.
      </p>
      <Card variant="flat" className="onb-card">
        <ol className="onb-howto">
          <li>
            <span className="text-mono-sm text-muted">01</span>
            <span>Click anywhere outside this window — into a text field</span>
          </li>
          <li>
            <span className="text-mono-sm text-muted">02</span>
            <span className="onb-keys">
              {"Press "}
              <HotkeyKeys binding={hotkey} />
            </span>
          </li>
          <li>
            <span className="text-mono-sm text-muted">03</span>
            <span>Speak a sentence</span>
          </li>
          <li>
            <span className="text-mono-sm text-muted">04</span>
            <span className="onb-keys">
              {"Press "}
              <HotkeyKeys binding={hotkey} />
              {" again"}
            </span>
          </li>
        </ol>
      </Card>
    </div>
  );
}
