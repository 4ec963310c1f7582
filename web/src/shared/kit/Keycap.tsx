import type { ReactNode } from "react";

export interface KeycapProps {
  active?: boolean;
  className?: string;
  children?: ReactNode;
}

export function Keycap({ active = false, className = "", children }: KeycapProps) {
  return (
    <span className={`kit-keycap${active ? " kit-keycap--active" : ""} ${className}`.trim()}>{children}</span>
  );
}
