// The three guided exercises of the activate step, moved forward only by native events.

export interface Exercises {
  hotkey: boolean;
  speech: boolean;
  stopped: boolean;
  /** Last audio level seen while the speech exercise was active. */
  level: number;
  /** When the current run of levels above the threshold began (ms), or null. */
  run_started: number | null;
  /** When the current run was last above the threshold (ms), or null. */
  last_loud: number | null;
}

export const SPEECH_THRESHOLD = 0.1;
export const SPEECH_RUN_MS = 1000;
/** Speech dips below the threshold between words and syllables; a dip this short keeps the run. */
export const SPEECH_DIP_MS = 300;

export const no_exercises = (): Exercises => ({
  hotkey: false,
  speech: false,
  stopped: false,
  level: 0,
  run_started: null,
  last_loud: null,
});

export type ExerciseEvent =
  | { kind: "hotkey" }
  | { kind: "level"; level: number; at: number }
  | { kind: "transcribed" };

export type ExerciseId = "hotkey" | "speech" | "stopped";

/** The one exercise that is listening, or null when all are complete. */
export function active_exercise(state: Exercises): ExerciseId | null {
  if (!state.hotkey) return "hotkey";
  if (!state.speech) return "speech";
  if (!state.stopped) return "stopped";
  return null;
}

export function all_complete(state: Exercises): boolean {
  return active_exercise(state) === null;
}

/** An event for an exercise that is not the active one changes nothing. */
export function exercise_step(state: Exercises, event: ExerciseEvent): Exercises {
  const active = active_exercise(state);
  switch (event.kind) {
    case "hotkey":
      return active === "hotkey" ? { ...state, hotkey: true } : state;
    case "transcribed":
      return active === "stopped" ? { ...state, stopped: true } : state;
    case "level": {
      if (active !== "speech") return state;
      const level = event.level;
      const at = event.at;
      if (!(level > SPEECH_THRESHOLD)) {
        // Only a quiet level seen longer than a short dip after the last loud one ends the run.
        const within_dip = state.last_loud !== null && at - state.last_loud <= SPEECH_DIP_MS;
        return within_dip ? { ...state, level } : { ...state, level, run_started: null, last_loud: null };
      }
      const run_started = state.run_started ?? at;
      if (at - run_started > SPEECH_RUN_MS) return { ...state, level, run_started, last_loud: at, speech: true };
      return { ...state, level, run_started, last_loud: at };
    }
  }
}
