import { forwardRef, type ButtonHTMLAttributes } from "react";

export type ButtonVariant = "primary" | "glass" | "secondary" | "ghost" | "danger";
export type ButtonSize = "sm" | "md" | "lg";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  loading?: boolean;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = "secondary", size = "md", loading = false, disabled, className = "", children, ...rest },
  ref,
) {
  // Glass and secondary are one look under two names.
  const look = variant === "glass" ? "secondary" : variant;
  return (
    <button
      ref={ref}
      {...rest}
      disabled={disabled || loading}
      className={`kit-button kit-button--${look} kit-button--${size} ${className}`.trim()}
    >
      {loading && <span className="kit-spinner animate-spin" aria-hidden="true" />}
      {children}
    </button>
  );
});
