import type { ReactNode } from "react";

export interface CardProps {
  variant?: "default" | "hero" | "flat";
  className?: string;
  children?: ReactNode;
}

export function Card({ variant = "default", className = "", children }: CardProps) {
  return <div className={`kit-card kit-card--${variant} ${className}`.trim()}>{children}</div>;
}
