import type { ReactNode } from "react";

export interface SectionHeaderProps {
  eyebrow?: ReactNode;
  title: ReactNode;
  description?: ReactNode;
  actions?: ReactNode;
  /** h1 for a section, h2 for a panel inside one. */
  level?: 1 | 2;
}

/** Heading of a section or panel; the title is the page heading for screen readers. */
export function SectionHeader({ eyebrow, title, description, actions, level = 1 }: SectionHeaderProps) {
  const Heading = level === 1 ? "h1" : "h2";
  return (
    <header className="section-header">
      <div className="section-header__text">
        {eyebrow && <p className="section-header__eyebrow text-mono-up uppercase text-amber">{eyebrow}</p>}
        <Heading className="text-display-md font-display">{title}</Heading>
        {description && <p className="text-body-md text-body mt-1">{description}</p>}
      </div>
      {actions && <div className="section-header__actions">{actions}</div>}
    </header>
  );
}
