import { useEffect, useRef } from "react";
import type { ModelInfo } from "../../bridge";
import { Button, Card, Pill } from "../../shared/kit";
import { model_note } from "./model_notes";
import { model_badge, progress_percent, progress_text, type DownloadProgress } from "../../shared/model_status";

export interface ModelCardProps {
  model: ModelInfo;
  active: boolean;
  loaded: boolean;
  progress: DownloadProgress | undefined;
  detailsOpen: boolean;
  activating: string | null;
  onToggleDetails: () => void;
  onDownload: () => void;
  onActivate: () => void;
}

export function ModelCard({
  model,
  active,
  loaded,
  progress,
  detailsOpen,
  activating,
  onToggleDetails,
  onDownload,
  onActivate,
}: ModelCardProps) {
  const note = model_note(model.name, model);
  const downloading = progress !== undefined;
  const badge = model_badge({ status: model.status, active, loaded, downloading });
  const present = model.status === "downloaded" || model.status === "bundled";
  const percent = progress ? progress_percent(progress) : null;
  const busy_here = activating === model.name;
  const title_id = `model-${model.name}`;

  // The action button changes under the user's hands (Download, then progress, then Use): the
  // keyboard focus stays in its place instead of falling back to the page.
  const slot = useRef<HTMLDivElement>(null);
  const keeps_focus = useRef(false);
  const action_kind = model.status === "not_downloaded" && !downloading ? "download" : present && !downloading ? "use" : "none";
  useEffect(() => {
    const here = slot.current;
    if (!here || !keeps_focus.current) return;
    const active = document.activeElement;
    if (active !== null && active !== document.body && active !== here) return;
    (here.querySelector<HTMLElement>("button:not(:disabled)") ?? here).focus();
  }, [action_kind]);

  let action = null;
  if (model.status === "not_downloaded" && !downloading) {
    action = (
      <Button variant="secondary" size="sm" onClick={onDownload} aria-label={`Download ${model.name}`}>
        Download
      </Button>
    );
  } else if (present && !downloading && !(active && loaded)) {
    const label = active ? "Reload" : "Use";
    action = (
      <Button
        variant="primary"
        size="sm"
        loading={busy_here}
        disabled={activating !== null}
        onClick={onActivate}
        aria-label={busy_here ? undefined : `${label} ${model.name}`}
      >
        {busy_here ? "Loading…" : label}
      </Button>
    );
  }

  return (
    <Card className={`model-card${active && loaded ? " model-card--active" : ""}`}>
      <section className="model-card__row" aria-labelledby={title_id} data-model={model.name}>
        <div className="model-card__body">
          <div className="model-card__title">
            <h3 className="font-mono text-body" id={title_id}>
              {model.name}
            </h3>
            {note?.recommended && <Pill tone="accent">Recommended</Pill>}
            <Pill tone={badge.tone}>{badge.text}</Pill>
            {note && (
              <button
                type="button"
                className="model-card__info"
                aria-label={`More about ${model.name}`}
                aria-expanded={detailsOpen}
                onClick={onToggleDetails}
              >
                i
              </button>
            )}
          </div>
          {note && <p className="text-body-sm text-muted">{note.tagline}</p>}
          <p className="text-caption text-muted">~{model.size_mb} MB</p>
          {note && detailsOpen && <p className="model-card__details text-body-sm">{note.tradeoff}</p>}
        </div>
        <div
          ref={slot}
          className="model-card__action"
          tabIndex={-1}
          onFocus={() => (keeps_focus.current = true)}
          onBlur={(event) => {
            // Only a move elsewhere lets go; a button replaced under the focus does not.
            if (event.relatedTarget !== null) keeps_focus.current = false;
          }}
        >
          {action}
        </div>
      </section>
      {progress && (
        <div className="model-card__progress">
          <div
            className={`model-progress${percent === null ? " model-progress--pulsing" : ""}`}
            role="progressbar"
            aria-label={`Downloading ${model.name}`}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent ?? undefined}
          >
            <div className="model-progress__fill" style={{ width: percent === null ? "100%" : `${percent}%` }} />
          </div>
          <p className="text-caption text-muted" data-testid="download-progress">
            {progress_text(progress)}
          </p>
        </div>
      )}
    </Card>
  );
}
