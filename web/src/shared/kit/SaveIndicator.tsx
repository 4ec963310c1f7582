import { useEffect, useState } from "react";
import { format_time_ago } from "./format_time_ago";
import { SAVED_VISIBLE_MS, useSaveState } from "./SaveStateProvider";

/** The badge at the top right of the content: "Saving…" or "Saved just now". */
export function SaveIndicator() {
  const state = useSaveState();
  const [, redraw] = useState(0);

  // Keeps the age text current while the badge shows.
  useEffect(() => {
    if (state.kind !== "saved") return;
    const timer = setInterval(() => redraw((n) => n + 1), SAVED_VISIBLE_MS);
    return () => clearInterval(timer);
  }, [state]);

  return (
    <div className="save-indicator" aria-live="polite" data-testid="save-indicator">
      {state.kind === "saving" && (
        <p className="save-indicator__badge text-caption text-body">
          <span className="save-indicator__dot save-indicator__dot--saving animate-pulse" aria-hidden="true" />
          Saving…
        </p>
      )}
      {state.kind === "saved" && (
        <p className="save-indicator__badge text-caption text-body">
          <span className="save-indicator__dot save-indicator__dot--saved" aria-hidden="true" />
          {`Saved ${format_time_ago(Date.now() - state.at)}`}
        </p>
      )}
    </div>
  );
}
