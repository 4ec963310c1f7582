// The walk through the page: which step is current, which are done, and what Continue,
// Back and Skip do. Pure, so the whole table of moves can be checked without a browser.

export type StepId = "welcome" | "language" | "model" | "activate" | "realworld";

export const STEPS: ReadonlyArray<{ id: StepId; label: string }> = [
  { id: "welcome", label: "WELCOME" },
  { id: "language", label: "LANGUAGE" },
  { id: "model", label: "MODEL" },
  { id: "activate", label: "ACTIVATE" },
  { id: "realworld", label: "REAL WORLD" },
];

export interface WalkState {
  index: number;
  done: Record<StepId, boolean>;
  /** A model download or load is under way on the model step. */
  busy: boolean;
  language: string;
}

/** What every load of the page (and every reload) starts from. */
export function initial_walk(): WalkState {
  return {
    index: 0,
    done: { welcome: true, language: true, model: true, activate: false, realworld: false },
    busy: false,
    language: "en",
  };
}

export type WalkAction =
  | { kind: "next" }
  | { kind: "back" }
  | { kind: "skip" }
  | { kind: "done"; step: StepId }
  | { kind: "busy"; busy: boolean }
  | { kind: "language"; code: string };

export function current_step(state: WalkState): StepId {
  return STEPS[state.index].id;
}

export function is_last(state: WalkState): boolean {
  return state.index === STEPS.length - 1;
}

export function primary_enabled(state: WalkState): boolean {
  const step = current_step(state);
  if (!state.done[step]) return false;
  return !(step === "model" && state.busy);
}

export function walk(state: WalkState, action: WalkAction): WalkState {
  switch (action.kind) {
    case "next":
      // The last step's Continue finishes instead; that is the page's business, not a move.
      if (!primary_enabled(state) || is_last(state)) return state;
      return { ...state, index: state.index + 1 };
    case "back":
      return state.index === 0 ? state : { ...state, index: state.index - 1 };
    case "skip":
      return mark(state, current_step(state));
    case "done":
      return mark(state, action.step);
    case "busy":
      return state.busy === action.busy ? state : { ...state, busy: action.busy };
    case "language":
      return mark({ ...state, language: action.code }, "language");
  }
}

// Done flags only ever turn true during one run of the page.
function mark(state: WalkState, step: StepId): WalkState {
  return state.done[step] ? state : { ...state, done: { ...state.done, [step]: true } };
}

export const two_digits = (n: number): string => String(n).padStart(2, "0");
