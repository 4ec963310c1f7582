import { useEffect, useRef, useState } from "react";
import { error_text, invoke, type ModelInfo, type ModelStatus, type TranscriberStatus } from "../bridge";
import { Card, Pill } from "../shared/kit";
import { DownloadProgress } from "./DownloadProgress";
import { ModelMissingHelp } from "./ModelMissingHelp";
import {
  is_busy,
  is_present,
  mentions_running_download,
  model_for_language,
  status_pill,
  type DownloadProgress as Progress,
} from "../shared/model_status";
import { useEvent } from "../shared/use_event";

export interface ModelStepProps {
  language: string;
  onBusy: (busy: boolean) => void;
}

const status_of = (models: ModelInfo[], name: string): ModelStatus =>
  models.find((m) => m.name === name)?.status ?? "not_downloaded";

const loaded_as = (status: TranscriberStatus, name: string): boolean => status.loaded && status.model === name;

export function ModelStep({ language, onBusy }: ModelStepProps) {
  const name = model_for_language(language);
  const [status, set_status] = useState<ModelStatus | null>(null);
  const [size_mb, set_size_mb] = useState<number | null>(null);
  const [loaded, set_loaded] = useState(false);
  const [progress, set_progress] = useState<Progress | null>(null);
  const [error, set_error] = useState<string | null>(null);
  const view = { status, loaded, progress, error };
  const busy = is_busy(view);
  const on_busy = useRef(onBusy);
  on_busy.current = onBusy;

  useEffect(() => {
    on_busy.current(busy);
  }, [busy]);

  const refresh = async () => {
    try {
      const models = await invoke("list_models");
      set_status(status_of(models, name));
      set_size_mb(models.find((m) => m.name === name)?.size_mb ?? null);
      set_loaded(loaded_as(await invoke("get_transcriber_status"), name));
    } catch (e) {
      console.error("[onboarding] model refresh failed:", error_text(e));
    }
  };

  // After the user put the file into the models folder: when it is there now, load it.
  const refresh_by_hand = async () => {
    const models = await invoke("list_models").catch(() => [] as ModelInfo[]);
    const found = status_of(models, name);
    set_status(found);
    if (!is_present(found)) return;
    set_error(null);
    await activate(true);
  };

  const start_download = () => {
    set_error(null);
    set_progress({ downloaded: 0, total: 0 });
    invoke("download_model", { name }).catch((e) => {
      const text = error_text(e);
      if (mentions_running_download(text)) return;
      set_error(text);
      set_progress(null);
    });
  };

  const activate = (then_refresh: boolean) =>
    invoke("set_active_model", { name })
      .catch((e) => set_error(error_text(e)))
      .finally(() => {
        if (then_refresh) void refresh();
      });

  // Subscribed before the visit below starts anything, so no event of its work is missed.
  useEvent("model-download-progress", (p) => {
    if (p.name === name) set_progress({ downloaded: p.downloaded, total: p.total });
  });
  useEvent("model-download-complete", (p) => {
    if (p.name !== name) return;
    set_progress(null);
    void activate(true);
  });
  useEvent("model-download-error", (text) => {
    if (typeof text !== "string" || !text.startsWith(`${name}:`) || mentions_running_download(text)) return;
    set_progress(null);
    set_error(text);
    void refresh();
  });
  useEvent("transcriber-changed", () => void refresh());

  const visited = useRef(false);
  useEffect(() => {
    if (visited.current) return;
    visited.current = true;
    void (async () => {
      await refresh();
      const [models, transcriber] = await Promise.all([
        invoke("list_models").catch(() => [] as ModelInfo[]),
        invoke("get_transcriber_status").catch(() => ({ loaded: false, model: "" })),
      ]);
      const found = models.find((m) => m.name === name)?.status;
      if (found === "not_downloaded") start_download();
      else if (is_present(found ?? null) && !loaded_as(transcriber, name)) void activate(false);
    })();
  }, []);

  const pill = status_pill(view);
  return (
    <div className="onb-step">
      <h1 className="text-display-lg onb-heading" tabIndex={-1}>
        Speech engine.
      </h1>
      <p className="text-body-md text-body onb-lead">
        Quillory uses a local speech model. Your audio never leaves your machine.
      </p>
      <Card variant="hero" className="onb-card">
        <div className="onb-model-row">
          <span className="text-mono-md text-ink" data-testid="model-name">
            {name}
          </span>
          <span role="status" aria-label={`Model status: ${pill.text}`}>
            <Pill tone={pill.tone}>{pill.text}</Pill>
          </span>
        </div>
        <p className="text-body-sm text-muted onb-model-line">
          {size_mb !== null ? `~${size_mb} MB · ` : ""}
          {language === "en" ? "accurate for everyday speech" : "supports ~99 languages"}
        </p>
        {progress !== null && <DownloadProgress progress={progress} />}
        {error !== null && (
          <ModelMissingHelp name={name} error={error} onRetry={start_download} onRefresh={() => void refresh_by_hand()} />
        )}
      </Card>
    </div>
  );
}
