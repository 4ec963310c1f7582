import { ProgressTrack } from "../shared/kit";
import { percent, progress_text, type Progress } from "./model_status";

export function DownloadProgress({ progress }: { progress: Progress }) {
  return (
    <div className="onb-progress">
      <ProgressTrack
        label="Model download"
        value={progress.total > 0 ? percent(progress) : undefined}
        track="onb-progress__track"
        fill="onb-progress__fill"
      />
      <p className="text-mono-sm text-muted onb-progress__text">{progress_text(progress)}</p>
    </div>
  );
}
