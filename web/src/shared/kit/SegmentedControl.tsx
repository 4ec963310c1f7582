import type { ReactNode } from "react";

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

/** A radio group that keeps no selection of its own: the caller's value decides. */
export function SegmentedControl({ value, options, onChange, size = "md", ariaLabel }: SegmentedControlProps) {
  return (
    <div className="kit-segmented" role="radiogroup" aria-label={ariaLabel}>
      {options.map((option) => {
        const selected = option.value === value;
        const tone = option.tone ?? "amber";
        return (
          <button
            key={option.value}
            type="button"
            role="radio"
            aria-checked={selected}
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
