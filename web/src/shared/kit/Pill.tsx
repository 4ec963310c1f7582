import type { ReactNode } from "react";

export interface PillProps {
  tone?: "default" | "accent" | "success" | "error" | "warn";
  className?: string;
  children?: ReactNode;
}

export function Pill({ tone = "default", className = "", children }: PillProps) {
  return <span className={`kit-pill kit-pill--${tone} ${className}`.trim()}>{children}</span>;
}
