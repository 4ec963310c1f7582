import { describe, expect, it } from "vitest";
import { initial_walk, primary_enabled, walk, current_step, type StepId, type WalkAction, type WalkState } from "./steps";
import { exercise_step, no_exercises, active_exercise, all_complete, type ExerciseEvent } from "./exercises";

const at = (index: number, patch: Partial<WalkState> = {}): WalkState => ({ ...initial_walk(), index, ...patch });
const done = (...steps: StepId[]) => ({
  ...initial_walk().done,
  ...Object.fromEntries(steps.map((s) => [s, true])),
});

describe("walk through the steps", () => {
  // [what, state before, action, step after, primary enabled after]
  const cases: Array<[string, WalkState, WalkAction, StepId, boolean]> = [
    ["Continue on welcome goes to language", at(0), { kind: "next" }, "language", true],
    ["Continue on language goes to model", at(1), { kind: "next" }, "model", true],
    ["Continue on an idle model step goes to activate, which waits", at(2), { kind: "next" }, "activate", false],
    ["Continue while the model step is busy stays", at(2, { busy: true }), { kind: "next" }, "model", false],
    ["Continue on activate before the exercises stays", at(3), { kind: "next" }, "activate", false],
    ["Skip on activate enables Continue", at(3), { kind: "skip" }, "activate", true],
    ["Continue on a done activate goes to realworld", at(3, { done: done("activate") }), { kind: "next" }, "realworld", false],
    ["text-injected enables Finish", at(4), { kind: "done", step: "realworld" }, "realworld", true],
    ["Continue on the last step is no move (it finishes)", at(4, { done: done("realworld") }), { kind: "next" }, "realworld", true],
    ["Back on welcome stays", at(0), { kind: "back" }, "welcome", true],
    ["Back from model goes to language", at(2), { kind: "back" }, "language", true],
    ["Back keeps done flags: activate stays done", at(4, { done: done("activate") }), { kind: "back" }, "activate", true],
    ["busy only matters on the model step", at(3, { busy: true, done: done("activate") }), { kind: "busy", busy: true }, "activate", true],
    ["a language pick keeps language done", at(1), { kind: "language", code: "fr" }, "language", true],
  ];
  it.each(cases)("%s", (_what, before, action, step, enabled) => {
    const after = walk(before, action);
    expect(current_step(after)).toBe(step);
    expect(primary_enabled(after)).toBe(enabled);
  });

  it("a reload starts again at welcome with only the first three steps done and English", () => {
    let state = at(4, { done: done("activate", "realworld"), busy: true, language: "de" });
    state = walk(state, { kind: "back" });
    expect(initial_walk()).toEqual({
      index: 0,
      done: { welcome: true, language: true, model: true, activate: false, realworld: false },
      busy: false,
      language: "en",
    });
    expect(state.done.activate).toBe(true);
  });

  it("the chosen language follows every pick", () => {
    const state = [{ code: "es" }, { code: "de" }, { code: "en" }].reduce(
      (s, { code }) => walk(s, { kind: "language", code }),
      at(1),
    );
    expect(state.language).toBe("en");
  });
});

describe("exercises follow the native events", () => {
  const hotkey: ExerciseEvent = { kind: "hotkey" };
  const level = (l: number, t: number): ExerciseEvent => ({ kind: "level", level: l, at: t });
  const transcribed: ExerciseEvent = { kind: "transcribed" };
  // [what, events in order, complete after: hotkey, speech, stopped]
  const cases: Array<[string, ExerciseEvent[], [boolean, boolean, boolean]]> = [
    ["the hotkey completes 01", [hotkey], [true, false, false]],
    ["levels before the hotkey do nothing", [level(0.5, 0), level(0.5, 2000), hotkey], [true, false, false]],
    ["transcription before speech does nothing", [hotkey, transcribed], [true, false, false]],
    ["loud for more than a second completes 02", [hotkey, level(0.5, 0), level(0.5, 1001)], [true, true, false]],
    ["exactly a second is not enough", [hotkey, level(0.5, 0), level(0.5, 1000)], [true, false, false]],
    ["0.1 itself is quiet", [hotkey, level(0.1, 0), level(0.1, 5000)], [true, false, false]],
    ["a dip restarts the count", [hotkey, level(0.5, 0), level(0.05, 600), level(0.5, 700), level(0.5, 1500)], [true, false, false]],
    ["after a dip a full second again completes", [hotkey, level(0.5, 0), level(0.05, 600), level(0.5, 700), level(0.5, 1701)], [true, true, false]],
    ["a short dip between words keeps the run", [hotkey, level(0.5, 0), level(0.02, 150), level(0.05, 300), level(0.5, 330), level(0.5, 1001)], [true, true, false]],
    ["a dip just over 300 ms ends the run", [hotkey, level(0.5, 0), level(0.02, 301), level(0.5, 330), level(0.5, 1001)], [true, false, false]],
    ["quiet from the start never starts a run", [hotkey, level(0.05, 0), level(0.05, 100), level(0.5, 200), level(0.5, 1100)], [true, false, false]],
    ["the whole walk", [hotkey, level(0.3, 0), level(0.4, 1200), transcribed], [true, true, true]],
    ["a second hotkey press is ignored", [hotkey, hotkey], [true, false, false]],
  ];
  it.each(cases)("%s", (_what, events, [a, b, c]) => {
    const state = events.reduce(exercise_step, no_exercises());
    expect([state.hotkey, state.speech, state.stopped]).toEqual([a, b, c]);
    expect(all_complete(state)).toBe(a && b && c);
  });

  // Levels as the overlay reports them (every 33 ms) for a second and a half of ordinary speech:
  // words of 150 to 400 ms with gaps of 60 to 280 ms between them, where the level drops to the
  // room's noise. Before short dips were allowed, no run lasted a second.
  it("ordinary speech with dips between words completes 02", () => {
    const words: Array<[number, number]> = [[0, 300], [420, 700], [760, 1150], [1430, 1700], [1780, 2100]];
    const sequence: ExerciseEvent[] = [hotkey];
    for (let t = 0; t <= 2100; t += 33) {
      const in_word = words.some(([from, to]) => t >= from && t <= to);
      sequence.push(level(in_word ? 0.18 + ((t / 33) % 4) * 0.05 : 0.03, t));
    }
    const first_second = sequence.filter((e) => e.kind !== "level" || e.at <= 1000);
    expect(first_second.reduce(exercise_step, no_exercises()).speech).toBe(false);
    const state = sequence.reduce(exercise_step, no_exercises());
    expect(state.speech).toBe(true);
  });

  it("only one exercise listens at a time", () => {
    let state = no_exercises();
    expect(active_exercise(state)).toBe("hotkey");
    state = exercise_step(state, { kind: "hotkey" });
    expect(active_exercise(state)).toBe("speech");
    state = exercise_step(exercise_step(state, level(0.9, 0)), level(0.9, 1100));
    expect(active_exercise(state)).toBe("stopped");
    state = exercise_step(state, { kind: "transcribed" });
    expect(active_exercise(state)).toBe(null);
  });
});
