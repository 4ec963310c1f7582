import { ProgressTrack } from "../../shared/kit";
import { percent, shows_progress_bar, type UpdateState } from "./update_state";

/** The download's bar, under the update banner and in the About panel's update card. */
export function UpdateProgressBar({ state }: { state: UpdateState }) {
  const { progress } = state;
  if (!shows_progress_bar(state) || progress === null) return null;
  return (
    <ProgressTrack
      label="Update download"
      value={progress.total > 0 ? percent(progress) : undefined}
      track="update-banner__track"
      fill="update-banner__fill"
    />
  );
}
