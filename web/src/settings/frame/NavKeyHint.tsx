import { Keycap } from "../../shared/kit";

/** A key and what it does inside dialogs; a label only, the key acts in the dialogs themselves. */
export function NavKeyHint({ keyName, label, spoken }: { keyName: string; label: string; spoken: string }) {
  return (
    <p className="nav-key-hint text-caption text-muted" aria-label={`${spoken}: ${label}`}>
      <Keycap>{keyName}</Keycap>
      {label}
    </p>
  );
}
