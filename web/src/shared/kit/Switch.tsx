export interface SwitchProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
  /** The visible label of the setting, for assistive technology. */
  label?: string;
  labelledBy?: string;
}

/**
 * An on/off switch: 40 × 24 px track, amber when on. A click reports the opposite state.
 * Disabled is said with aria-disabled, not the disabled attribute: a switch that turns itself
 * off while its change is saved would otherwise drop the keyboard focus on the floor, and the
 * user who pressed Space on it would find nothing focused any more.
 */
export function Switch({ checked, onChange, disabled = false, label, labelledBy }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={labelledBy ? undefined : label}
      aria-labelledby={labelledBy}
      aria-disabled={disabled || undefined}
      className={`switch${checked ? " switch--on" : ""}${disabled ? " switch--disabled" : ""}`}
      onClick={() => {
        if (!disabled) onChange(!checked);
      }}
    >
      <span className="switch__thumb" aria-hidden="true" />
    </button>
  );
}
