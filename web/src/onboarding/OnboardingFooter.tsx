import { forwardRef } from "react";
import { Button } from "../shared/kit";
import { STEPS } from "./steps";

export interface OnboardingFooterProps {
  index: number;
  can_skip: boolean;
  primary_enabled: boolean;
  onBack: () => void;
  onSkip: () => void;
  onPrimary: () => void;
}

export const OnboardingFooter = forwardRef<HTMLButtonElement, OnboardingFooterProps>(function OnboardingFooter(
  { index, can_skip, primary_enabled, onBack, onSkip, onPrimary },
  primary_ref,
) {
  const last = index === STEPS.length - 1;
  return (
    <footer className="onb-footer">
      <div className="onb-footer__progress">
        <span className="text-mono-up text-muted">
          STEP {index + 1} OF {STEPS.length}
        </span>
        <span className="onb-bars" aria-hidden="true">
          {STEPS.map((step, i) => (
            <span
              // A new key on the current bar replays its arrival each time the step changes.
              key={i === index ? `current-${index}` : step.id}
              className={`onb-bar ${
                i === index ? "onb-bar--current animate-step-arrive" : i < index ? "onb-bar--past" : "onb-bar--later"
              }`}
            />
          ))}
        </span>
      </div>
      <div className="onb-footer__actions">
        {index > 0 && (
          <Button variant="ghost" onClick={onBack}>
            Back
          </Button>
        )}
        {can_skip && (
          <Button variant="ghost" onClick={onSkip}>
            Skip
          </Button>
        )}
        <Button ref={primary_ref} variant="primary" disabled={!primary_enabled} onClick={onPrimary}>
          {last ? "Finish" : "Continue"}
        </Button>
        <span className="onb-enter-chip text-mono-sm" aria-hidden="true">
          ↵
        </span>
      </div>
    </footer>
  );
});
