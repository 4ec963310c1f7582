import { useEffect, useRef, useState } from "react";
import { error_text, invoke } from "../bridge";
import { Button, Keycap } from "../shared/kit";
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

export interface ActivateStepProps {
  onDone: () => void;
}

export function ActivateStep({ onDone }: ActivateStepProps) {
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

  if (activated) return <Exercises onDone={onDone} />;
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

function Exercises({ onDone }: ActivateStepProps) {
  const [state, set_state] = useState(no_exercises);
  const heading = useRef<HTMLHeadingElement>(null);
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

  useEffect(() => heading.current?.focus(), []);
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
      <h1 ref={heading} className="text-display-lg onb-heading" tabIndex={-1}>
        Try it now
      </h1>
      <p className="text-body-md text-body onb-lead">Three quick exercises. We'll detect when you've done each.</p>
      <ol className="onb-exercises">
        <ExerciseCard number="01" title="Press your hotkey to start recording" look={look("hotkey", state.hotkey)}>
          <div className="onb-exercise__row">
            <span className="onb-keys" aria-label="Ctrl+.">
              <Keycap active={state.hotkey}>Ctrl</Keycap>
              <span className="text-muted" aria-hidden="true">
                +
              </span>
              <Keycap active={state.hotkey}>.</Keycap>
            </span>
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
            {state.stopped ? "Recording stopped. ✓" : "Press Ctrl+. to finish recording."}
          </p>
        </ExerciseCard>
      </ol>
    </div>
  );
}
