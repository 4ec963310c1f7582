import { useEffect, useRef, useState } from "react";
import { error_text, invoke, type ModelInfo } from "../bridge";
import { Card, LanguageList, SegmentedControl } from "../shared/kit";

const OPTIONS = [
  { value: "en", label: "English" },
  { value: "other", label: "Another language" },
] as const;

// Every language but automatic detection and English, in list order.
const OTHER_LANGUAGES = LanguageList.filter((l) => l.code !== null && l.code !== "en") as ReadonlyArray<{
  code: string;
  label: string;
}>;

function english_plan(model: ModelInfo | undefined, size: string): string {
  if (model?.status === "bundled") {
    return `We'll set up Quillory with the bundled English-only model — fastest path, no extra download needed beyond the standard ~${model.size_mb} MB.`;
  }
  if (model?.status === "downloaded") {
    return "We'll set up Quillory with the English-only base model already on this computer — fastest path, no download needed.";
  }
  return `We'll download the English-only base model${size} on the next step — the fastest path for English.`;
}

export interface LanguageStepProps {
  onLanguage: (code: string) => void;
}

export function LanguageStep({ onLanguage }: LanguageStepProps) {
  const [choice, set_choice] = useState<"en" | "other">("en");
  const [other, set_other] = useState("es");
  const [models, set_models] = useState<ModelInfo[] | null>(null);
  const on_language = useRef(onLanguage);
  on_language.current = onLanguage;

  const send = (code: string) => {
    invoke("set_transcription_language", { code })
      .catch((error) => console.error("[onboarding] set_transcription_language failed:", error_text(error)))
      .finally(() => on_language.current(code));
  };

  // Every visit starts on English and says so to the native side.
  useEffect(() => {
    send("en");
  }, []);

  // What the next step will do depends on what is on this machine: a copy shipped with the
  // program, one downloaded before, or nothing yet (this build ships no model).
  useEffect(() => {
    let alive = true;
    invoke("list_models").then(
      (list) => alive && set_models(list),
      () => alive && set_models([]),
    );
    return () => {
      alive = false;
    };
  }, []);
  const english = models?.find((m) => m.name === "base.en");
  const multilingual = models?.find((m) => m.name === "base");
  const size = (m: ModelInfo | undefined) => (m ? ` (~${m.size_mb} MB)` : "");

  const choose = (value: string) => {
    if (value === choice) return;
    const next = value === "other" ? "other" : "en";
    set_choice(next);
    send(next === "en" ? "en" : other);
  };

  return (
    <div className="onb-step">
      <h1 className="text-display-lg onb-heading" tabIndex={-1}>
        Pick your language.
      </h1>
      <p className="text-body-md text-body onb-lead">
        Quillory can dictate in English or in ~99 other languages. We use this to download the right speech
        model.
      </p>
      <Card variant="hero" className="onb-card">
        <div className="onb-main-action">
          <SegmentedControl
            value={choice}
            options={OPTIONS}
            onChange={choose}
            ariaLabel="Primary dictation language"
          />
        </div>
        {choice === "en" ? (
          <p className="text-body-sm text-body onb-card-text" data-testid="english-plan">
            {english_plan(english, size(english))}
          </p>
        ) : (
          <div className="onb-card-text">
            <label className="text-caption-up text-muted onb-select-label" htmlFor="onb-language">
              Dictation language
            </label>
            <select
              id="onb-language"
              className="onb-select"
              value={other}
              onChange={(e) => {
                set_other(e.target.value);
                send(e.target.value);
              }}
            >
              {OTHER_LANGUAGES.map((l) => (
                <option key={l.code} value={l.code}>
                  {l.label}
                </option>
              ))}
            </select>
            <p className="text-caption text-muted onb-select-caption">
              {`We'll download the multilingual base model${size(multilingual)} on the next step. Free, supports all listed languages, switchable any time in Settings.`}
            </p>
          </div>
        )}
      </Card>
    </div>
  );
}
