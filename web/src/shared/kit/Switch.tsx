export interface SwitchProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
  /** The visible label of the setting, for assistive technology. */
  label?: string;
  labelledBy?: string;
}

/** An on/off switch: 40 × 24 px track, amber when on. A click reports the opposite state. */
export function Switch({ checked, onChange, disabled = false, label, labelledBy }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={labelledBy ? undefined : label}
      aria-labelledby={labelledBy}
      disabled={disabled}
      className={`switch${checked ? " switch--on" : ""}`}
      onClick={() => {
        if (!disabled) onChange(!checked);
      }}
    >
      <span className="switch__thumb" aria-hidden="true" />
    </button>
  );
}
