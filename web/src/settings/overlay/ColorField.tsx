import { useId } from "react";

export interface ColorFieldProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
}

export function ColorField({ label, value, onChange }: ColorFieldProps) {
  const id = useId();
  return (
    <div className="color-field">
      <label className="text-body-sm" htmlFor={id}>
        {label}
      </label>
      <div className="color-field__control">
        <input
          id={id}
          type="color"
          className="color-field__input"
          aria-label={`${label} color`}
          value={value}
          onChange={(event) => onChange(event.target.value.toLowerCase())}
        />
        <span className="color-field__value font-mono text-caption text-muted">{value}</span>
      </div>
    </div>
  );
}
