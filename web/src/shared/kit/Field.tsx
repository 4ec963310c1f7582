import { createContext, useContext, useId, type ReactNode } from "react";

export interface FieldProps {
  label: string;
  help?: ReactNode;
  children: ReactNode;
}

interface FieldIds {
  /** The label's own text: the drawn label is upper-cased by style, which some readers repeat. */
  text: string;
  control: string;
  label: string;
  help: string | undefined;
}

const FieldContext = createContext<FieldIds | null>(null);

/** Ids a control inside a Field uses to carry the field's label and help text. */
export function useFieldIds(): FieldIds | null {
  return useContext(FieldContext);
}

/** A labelled control: the label above, the help text below. */
export function Field({ label, help, children }: FieldProps) {
  const base = useId();
  const ids: FieldIds = { text: label, control: `${base}c`, label: `${base}l`, help: help ? `${base}h` : undefined };
  return (
    <FieldContext.Provider value={ids}>
      <div className="field" role="group" aria-label={label} aria-describedby={ids.help}>
        <label className="field__label text-caption-up uppercase text-amber" id={ids.label} htmlFor={ids.control}>
          {label}
        </label>
        <div className="field__control">{children}</div>
        {help && (
          <p className="field__help text-caption text-muted" id={ids.help}>
            {help}
          </p>
        )}
      </div>
    </FieldContext.Provider>
  );
}
