import { ProgressTrack } from "../shared/kit";
import { progress_percent, progress_sizes_text, type DownloadProgress as Progress } from "../shared/model_status";

export function DownloadProgress({ progress }: { progress: Progress }) {
  return (
    <div className="onb-progress">
      <ProgressTrack
        label="Model download"
        value={progress_percent(progress) ?? undefined}
        track="onb-progress__track"
        fill="onb-progress__fill"
      />
      <p className="text-mono-sm text-muted onb-progress__text">{progress_sizes_text(progress)}</p>
    </div>
  );
}
