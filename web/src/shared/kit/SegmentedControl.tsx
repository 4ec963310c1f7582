import type { KeyboardEvent, ReactNode } from "react";

export type SegmentTone = "amber" | "ice" | "warn" | "neutral";

export interface SegmentOption {
  /** Unique within the control; also the option's identity. */
  value: string;
  label: ReactNode;
  tone?: SegmentTone;
}

export interface SegmentedControlProps {
  value: string;
  options: readonly SegmentOption[];
  onChange: (value: string) => void;
  size?: "sm" | "md";
  ariaLabel?: string;
}

// Arrow keys step through a radio group as desktop radio buttons do; the step wraps around.
const STEPS: Readonly<Record<string, number>> = { ArrowLeft: -1, ArrowUp: -1, ArrowRight: 1, ArrowDown: 1 };

/** A radio group that keeps no selection of its own: the caller's value decides. */
export function SegmentedControl({ value, options, onChange, size = "md", ariaLabel }: SegmentedControlProps) {
  const on_key_down = (event: KeyboardEvent<HTMLDivElement>) => {
    const step = STEPS[event.key];
    if (step === undefined || event.altKey || event.ctrlKey || event.metaKey || options.length === 0) return;
    const radios = Array.from(event.currentTarget.querySelectorAll<HTMLButtonElement>("[role='radio']"));
    const from = radios.indexOf(document.activeElement as HTMLButtonElement);
    if (from < 0) return;
    event.preventDefault();
    const to = (from + step + radios.length) % radios.length;
    radios[to].focus();
    // Selection follows the focus, as in any radio group.
    onChange(options[to].value);
  };

  // One Tab stop for the whole group, on the chosen option (the first when none is chosen):
  // Tab leaves the group and the arrows move the choice, so Tab then Space can never pick the
  // next option by accident.
  const tab_stop = options.some((o) => o.value === value) ? value : options[0]?.value;

  return (
    <div className="kit-segmented" role="radiogroup" aria-label={ariaLabel} onKeyDown={on_key_down}>
      {options.map((option) => {
        const selected = option.value === value;
        const tone = option.tone ?? "amber";
        return (
          <button
            key={option.value}
            type="button"
            role="radio"
            aria-checked={selected}
            tabIndex={option.value === tab_stop ? 0 : -1}
            className={`kit-segment kit-segment--${size}${selected ? ` kit-segment--selected kit-segment--${tone}` : ""}`}
            onClick={() => onChange(option.value)}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
