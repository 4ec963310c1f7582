import { useEffect, useRef, useState } from "react";
import { error_text, invoke } from "../bridge";
import { Button } from "../shared/kit";
import { model_for_language } from "../shared/model_status";
import { ExerciseCard, type ExerciseLook } from "./ExerciseCard";
import {
  SPEECH_THRESHOLD,
  active_exercise,
  all_complete,
  exercise_step,
  no_exercises,
  type ExerciseEvent,
  type ExerciseId,
} from "./exercises";
import { useEvent } from "../shared/use_event";
import { HotkeyKeys } from "./HotkeyKeys";
import { NoModelPractice } from "./NoModelPractice";
import { usePrimaryHotkey } from "./use_primary_hotkey";

export interface ActivateStepProps {
  onDone: () => void;
  /** Goes back to the model step. */
  onBackToModel: () => void;
  /** The chosen dictation language, which names the model step's model. */
  language: string;
}

export function ActivateStep(props: ActivateStepProps) {
  const [activated, set_activated] = useState(false);
  const [activating, set_activating] = useState(false);

  const activate = () => {
    set_activating(true);
    invoke("activate_overlay_from_onboarding").then(
      () => set_activated(true),
      (e) => {
        console.error("[onboarding] activate_overlay failed:", error_text(e));
        set_activating(false);
      },
    );
  };

  if (activated) return <Exercises {...props} />;
  return (
    <div className="onb-step onb-step--center onb-step--narrow">
      <h1 className="text-display-lg onb-heading" tabIndex={-1}>
        Activate Quillory.
      </h1>
      <p className="text-body-md text-body onb-lead">
        When you click Activate, the dot appears on your desktop. You can drag it anywhere.
      </p>
      <Button data-autofocus variant="primary" size="lg" loading={activating} onClick={activate}>
        {activating ? "Activating…" : "Activate Quillory"}
      </Button>
    </div>
  );
}

function Exercises({ onDone, onBackToModel, language }: ActivateStepProps) {
  const [state, set_state] = useState(no_exercises);
  const practice = useRef<HTMLTextAreaElement>(null);
  const hotkey = usePrimaryHotkey();
  const [model_loaded, set_model_loaded] = useState<boolean | null>(null);
  const active = active_exercise(state);
  const feed = (event: ExerciseEvent) => set_state((s) => exercise_step(s, event));

  // Each listener lives only while its exercise is the one being done.
  useEvent("onboarding-hotkey-detected", () => feed({ kind: "hotkey" }), active === "hotkey");
  useEvent(
    "audio-level",
    (level) => feed({ kind: "level", level: Number(level), at: performance.now() }),
    active === "speech",
  );
  useEvent("transcription-complete", () => feed({ kind: "transcribed" }), active === "stopped");

  // Without a model the last exercise cannot complete; say so instead of waiting for ever.
  const check_model = () =>
    invoke("get_transcriber_status").then(
      (status) => set_model_loaded(status.loaded),
      () => undefined,
    );
  useEffect(() => void check_model(), []);
  useEvent("transcriber-changed", () => void check_model());

  // The practice dictation is typed where the keyboard is: into this field, which holds the
  // focus while the exercises run, so that its spaces and line breaks never press a button.
  useEffect(() => practice.current?.focus(), []);
  const complete = all_complete(state);
  const on_done = useRef(onDone);
  on_done.current = onDone;
  useEffect(() => {
    if (complete) on_done.current();
  }, [complete]);

  const look = (id: ExerciseId, done: boolean): ExerciseLook =>
    done ? "complete" : active === id ? "active" : "idle";
  const width = Math.min(state.level * 100, 100);
  const loud = state.level > SPEECH_THRESHOLD;
  // A run survives the short dips between words, so the words stay "Listening…" through them.
  const listening = state.run_started !== null;

  return (
    <div className="onb-step">
      <h1 className="text-display-lg onb-heading" tabIndex={-1}>
        Try it now
      </h1>
      <p className="text-body-md text-body onb-lead">Three quick exercises. We'll detect when you've done each.</p>
      <ol className="onb-exercises">
        <ExerciseCard number="01" title="Press your hotkey to start recording" look={look("hotkey", state.hotkey)}>
          <div className="onb-exercise__row">
            <HotkeyKeys binding={hotkey} active={state.hotkey} />
            <span className="text-mono-up onb-exercise__state" role="status">
              {state.hotkey ? "✓ DETECTED" : "WAITING"}
            </span>
          </div>
        </ExerciseCard>
        <ExerciseCard number="02" title="Say a few words" look={look("speech", state.speech)}>
          {active === "speech" && (
            <div className="onb-level" aria-hidden="true">
              <div className={`onb-level__fill${loud ? " onb-level__fill--loud" : ""}`} style={{ width: `${width}%` }} />
            </div>
          )}
          <p className="text-body-sm text-body" role="status">
            {state.speech ? "Looks great. ✓" : listening ? "Listening…" : "Speak normally."}
          </p>
        </ExerciseCard>
        <ExerciseCard number="03" title="Press your hotkey again to stop" look={look("stopped", state.stopped)}>
          <p className="text-body-sm text-body" role="status">
            {state.stopped ? "Recording stopped. ✓" : `Press ${hotkey ?? "your hotkey"} to finish recording.`}
          </p>
        </ExerciseCard>
      </ol>
      {model_loaded === false && <NoModelPractice name={model_for_language(language)} onBackToModel={onBackToModel} />}
      <div className="onb-practice">
        <label className="text-caption-up text-muted" htmlFor="onb-practice">
          Practice field
        </label>
        <textarea
          id="onb-practice"
          ref={practice}
          data-practice
          placeholder="Your words appear here."
          spellCheck={false}
        />
      </div>
    </div>
  );
}
