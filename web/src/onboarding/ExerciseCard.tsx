import type { ReactNode } from "react";

export type ExerciseLook = "idle" | "active" | "complete";

export interface ExerciseCardProps {
  number: string;
  title: string;
  look: ExerciseLook;
  children?: ReactNode;
}

export function ExerciseCard({ number, title, look, children }: ExerciseCardProps) {
  return (
    <li className={`onb-exercise onb-exercise--${look}`} aria-current={look === "active" ? "step" : undefined}>
      <div className="onb-exercise__head">
        <span className="text-mono-up onb-exercise__number">EXERCISE {number}</span>
        {look === "complete" && (
          <span className="onb-exercise__check" aria-label="complete">
            ✓
          </span>
        )}
      </div>
      <h2 className="text-title-sm onb-exercise__title">{title}</h2>
      {look !== "idle" && <div className="onb-exercise__content">{children}</div>}
    </li>
  );
}
