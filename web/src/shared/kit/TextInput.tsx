import { forwardRef, type InputHTMLAttributes } from "react";
import { useFieldIds } from "./Field";

/** A 40 px single-line text field; inside a Field it takes the field's label. */
export const TextInput = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(function TextInput(
  { className = "", ...rest },
  ref,
) {
  const field = useFieldIds();
  return (
    <input
      ref={ref}
      type="text"
      id={field?.control}
      aria-label={field?.text}
      aria-describedby={field?.help}
      {...rest}
      className={`text-input ${className}`.trim()}
    />
  );
});
