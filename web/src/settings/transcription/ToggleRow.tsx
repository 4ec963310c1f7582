import { useId } from "react";
import { Switch } from "../../shared/kit/Switch";

export interface ToggleRowProps {
  label: string;
  help: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}

export function ToggleRow({ label, help, checked, onChange }: ToggleRowProps) {
  const id = useId();
  return (
    <div className="toggle-row">
      <div className="toggle-row__text">
        <p className="font-medium text-body" id={`${id}l`}>
          {label}
        </p>
        <p className="text-caption text-muted">{help}</p>
      </div>
      <Switch checked={checked} onChange={onChange} label={label} />
    </div>
  );
}
