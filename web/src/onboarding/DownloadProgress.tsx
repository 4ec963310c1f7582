import { percent, progress_text, type Progress } from "./model_status";

export function DownloadProgress({ progress }: { progress: Progress }) {
  const known = progress.total > 0;
  const value = known ? percent(progress) : undefined;
  return (
    <div className="onb-progress">
      <div
        className="onb-progress__track"
        role="progressbar"
        aria-label="Model download"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={value}
      >
        <div
          className={`onb-progress__fill${known ? "" : " onb-progress__fill--unknown animate-pulse"}`}
          style={{ width: known ? `${Math.min(100, value!)}%` : "100%" }}
        />
      </div>
      <p className="text-mono-sm text-muted onb-progress__text">{progress_text(progress)}</p>
    </div>
  );
}
