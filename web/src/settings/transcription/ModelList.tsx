import { Fragment, useCallback, useEffect, useState } from "react";
import { error_text, invoke, type ModelInfo } from "../../bridge";
import { Card, LanguageList, SegmentedControl, is_multilingual_model, language_label } from "../../shared/kit";
import { useAlive } from "../../shared/use_alive";
import { useEvent } from "../../shared/use_event";
import { ModelCard } from "./ModelCard";
import { ModelDownloadHelp } from "./ModelDownloadHelp";
import { mentions_running_download, model_of_download_error, type DownloadProgress } from "../../shared/model_status";

type Family = "en" | "multi";

const AUTO = "__auto__";

export function ModelList() {
  const [models, set_models] = useState<ModelInfo[]>([]);
  // The catalogue's own figure, as each card shows it.
  const size_of = (name: string, fallback: number): number => models.find((m) => m.name === name)?.size_mb ?? fallback;
  const [active, set_active] = useState("");
  const [language, set_language] = useState<string | null>(null);
  const [translate, set_translate] = useState(false);
  const [family, set_family] = useState<Family>("en");
  const [open_details, set_open_details] = useState<ReadonlySet<string>>(new Set());
  const [loaded, set_loaded] = useState(true);
  const [progress, set_progress] = useState<Readonly<Record<string, DownloadProgress>>>({});
  const [error, set_error] = useState<string | null>(null);
  // A failed download, shown with its help under the model's card rather than as raw text.
  const [failed, set_failed] = useState<{ name: string; text: string } | null>(null);
  const [activating, set_activating] = useState<string | null>(null);
  const alive = useAlive();

  const load = useCallback(async () => {
    let list: ModelInfo[];
    let config;
    try {
      list = await invoke("list_models");
      config = await invoke("get_config");
    } catch {
      return; // the panel keeps what it showed
    }
    let is_loaded = false;
    try {
      is_loaded = (await invoke("get_transcriber_status")).loaded;
    } catch {
      is_loaded = false;
    }
    if (!alive.current) return;
    set_models(list ?? []);
    const model = config.model ?? "";
    set_active(model);
    set_language(config.transcription_language ?? null);
    set_translate(config.translate_to_english ?? false);
    if (model !== "" && is_multilingual_model(model)) set_family((f) => (f === "en" ? "multi" : f));
    set_loaded(is_loaded);
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  // A model file put into the folder by hand (the way on without a network) shows up as soon as
  // the user comes back to this window, without leaving the section.
  useEffect(() => {
    const on_focus = () => void load();
    const on_visibility = () => {
      if (document.visibilityState === "visible") void load();
    };
    window.addEventListener("focus", on_focus);
    document.addEventListener("visibilitychange", on_visibility);
    return () => {
      window.removeEventListener("focus", on_focus);
      document.removeEventListener("visibilitychange", on_visibility);
    };
  }, [load]);

  const drop_progress = (name: string) =>
    set_progress((p) => {
      if (!(name in p)) return p;
      const next = { ...p };
      delete next[name];
      return next;
    });

  useEvent("model-download-progress", (payload) => {
    if (!payload) return;
    set_progress((p) => ({ ...p, [payload.name]: { downloaded: payload.downloaded, total: payload.total } }));
  });
  useEvent("model-download-complete", (payload) => {
    if (payload) drop_progress(payload.name);
    void load();
  });
  useEvent("model-download-error", (payload) => {
    const text = error_text(payload);
    const name = model_of_download_error(text);
    // A refused second download is about that model only; the running one carries on.
    if (mentions_running_download(text) || !models.some((m) => m.name === name)) set_error(text);
    else {
      set_failed({ name, text });
      set_error(null);
    }
    drop_progress(name);
    void load();
  });
  useEvent("transcriber-changed", () => void load());

  const download = (name: string) => {
    set_error(null);
    set_failed(null);
    set_progress((p) => ({ ...p, [name]: { downloaded: 0, total: 0 } }));
    invoke("download_model", { name }).catch((e) => {
      if (!alive.current) return;
      set_error(error_text(e));
      drop_progress(name);
    });
  };

  const activate = async (name: string) => {
    set_error(null);
    set_activating(name);
    try {
      await invoke("set_active_model", { name });
      await load();
    } catch (e) {
      if (alive.current) set_error(error_text(e));
    } finally {
      if (alive.current) set_activating(null);
    }
  };

  const choose_language = (value: string) => {
    const code = value === AUTO ? null : value;
    set_error(null);
    invoke("set_transcription_language", { code })
      .then(() => alive.current && set_language(code))
      .catch((e) => alive.current && set_error(error_text(e)));
  };

  const choose_translate = (enabled: boolean) => {
    set_error(null);
    invoke("set_translate_to_english", { enabled })
      .then(() => alive.current && set_translate(enabled))
      .catch((e) => alive.current && set_error(error_text(e)));
  };

  const toggle_details = (name: string) =>
    set_open_details((open) => {
      const next = new Set(open);
      if (next.has(name)) next.delete(name);
      else next.add(name);
      return next;
    });

  const label = language_label(language);
  const active_is_multi = active !== "" && is_multilingual_model(active);
  const shown = models.filter((m) => (family === "multi") === is_multilingual_model(m.name));

  return (
    <div className="section-stack--tight">
      <div className="model-family-row">
        <SegmentedControl
          value={family}
          options={[
            { value: "en", label: "English-only" },
            { value: "multi", label: "Multilingual" },
          ]}
          onChange={(v) => set_family(v as Family)}
          ariaLabel="Model family"
        />
        {family === "multi" && (
          <label className="model-language">
            <span className="text-caption text-muted">Language</span>
            <select
              className="model-language__select"
              aria-label="Language"
              value={language ?? AUTO}
              onChange={(event) => choose_language(event.target.value)}
            >
              {LanguageList.map((l) => (
                <option key={l.code ?? AUTO} value={l.code ?? AUTO}>
                  {l.label}
                </option>
              ))}
            </select>
          </label>
        )}
      </div>

      {family === "multi" && (
        <Card variant="flat" className="p-4 model-explain text-body-sm">
          <p>
            <strong>One multilingual model handles all ~99 languages.</strong> Pick the language you'll dictate in
            above — no separate download per language. The language choice is applied at transcription time; switching
            it never re-downloads anything.
          </p>
          <p>
            File sizes match the English-only family because the model architecture is identical — the only difference
            is the training data. <code>base</code> is ~{size_of("base", 145)} MB, <code>small</code> is ~
            {size_of("small", 480)} MB, etc.
          </p>
          {language !== "en" && (
            <label className="model-translate">
              <input type="checkbox" checked={translate} onChange={(event) => choose_translate(event.target.checked)} />
              <span>
                <strong>Translate to English</strong>
                <span className="block text-muted">
                  Whisper transcribes your speech in <strong>{label}</strong> and outputs <strong>English</strong> text.
                  Useful for writing PRs, Slack messages, or commit messages in English while dictating in your native
                  language.
                </span>
              </span>
            </label>
          )}
          {!active_is_multi ? (
            <p className="model-warning" role="note">
              ⚠ A multilingual model isn't active yet — your active model is <code>{active || "?"}</code>{" "}
              (English-only). Download <code>base</code> below and click <strong>Use</strong> to dictate in{" "}
              <strong>{label}</strong>.
            </p>
          ) : translate && language !== "en" ? (
            <p>
              Currently dictating in <strong>{label}</strong>, output as <strong>English</strong> via <code>{active}</code>.
            </p>
          ) : (
            <p>
              Currently dictating in <strong>{label}</strong> via <code>{active}</code>.
            </p>
          )}
        </Card>
      )}

      {shown.map((model) => (
        <Fragment key={model.name}>
          <ModelCard
            model={model}
            active={model.name === active}
            loaded={loaded}
            progress={progress[model.name]}
            detailsOpen={open_details.has(model.name)}
            activating={activating}
            onToggleDetails={() => toggle_details(model.name)}
            onDownload={() => download(model.name)}
            onActivate={() => void activate(model.name)}
          />
          {failed?.name === model.name && progress[model.name] === undefined && (
            <ModelDownloadHelp name={model.name} error={failed.text} onRetry={() => download(model.name)} />
          )}
        </Fragment>
      ))}

      {error !== null && (
        <div className="error-box text-body-sm" role="alert" data-testid="models-error">
          {error}
        </div>
      )}
    </div>
  );
}
