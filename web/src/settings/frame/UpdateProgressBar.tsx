import { percent, shows_progress_bar, type UpdateState } from "./update_state";

/** The download's bar, under the update banner and in the About panel's update card. */
export function UpdateProgressBar({ state }: { state: UpdateState }) {
  const { progress } = state;
  if (!shows_progress_bar(state) || progress === null) return null;
  const value = progress.total > 0 ? percent(progress) : undefined;
  return (
    <div
      className="update-banner__track"
      role="progressbar"
      aria-label="Update download"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={value}
    >
      <div
        className={`update-banner__fill${value !== undefined ? "" : " animate-pulse"}`}
        style={{ width: value !== undefined ? `${Math.min(100, value)}%` : "100%" }}
      />
    </div>
  );
}
