import { useCallback, useEffect, useReducer, useRef } from "react";
import { useTabWrap } from "../shared/kit/use_tab_wrap";
import { invoke } from "../bridge";
import { useAppVersion } from "../shared/kit";
import { ActivateStep } from "./ActivateStep";
import { LanguageStep } from "./LanguageStep";
import { ModelStep } from "./ModelStep";
import { OnboardingFooter } from "./OnboardingFooter";
import { RealWorldStep } from "./RealWorldStep";
import { WelcomeStep } from "./WelcomeStep";
import { useEvent } from "../shared/use_event";
import { STEPS, current_step, initial_walk, is_last, primary_enabled, two_digits, walk } from "./steps";

/** Keys typed into a field, or aimed at something that only looks like a button, are not ours. */
function ignored_target(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return true;
  return target.getAttribute("role") === "button" && !(target instanceof HTMLButtonElement);
}

export function OnboardingPage() {
  const [state, dispatch] = useReducer(walk, undefined, initial_walk);
  const version = useAppVersion();
  useTabWrap();
  const step = current_step(state);
  const enabled = primary_enabled(state);
  const last = is_last(state);
  const primary = useRef<HTMLButtonElement>(null);
  const main = useRef<HTMLElement>(null);

  const finish = useCallback(async () => {
    await Promise.all([
      invoke("open_settings_window").catch(() => undefined),
      invoke("close_onboarding").catch(() => undefined),
    ]);
  }, []);

  const on_primary = useCallback(() => {
    if (!enabled) return;
    if (last) void finish();
    else dispatch({ kind: "next" });
  }, [enabled, last, finish]);
  const on_back = useCallback(() => dispatch({ kind: "back" }), []);

  const keys = useRef({ on_primary, on_back, enabled, index: state.index });
  keys.current = { on_primary, on_back, enabled, index: state.index };
  useEffect(() => {
    const on_key = (event: KeyboardEvent) => {
      if (ignored_target(event.target)) return;
      const k = keys.current;
      if (event.key === "Enter" && k.enabled) {
        event.preventDefault();
        k.on_primary();
      } else if (event.key === "Escape" && k.index > 0) {
        event.preventDefault();
        k.on_back();
      }
    }
    window.addEventListener("keydown", on_key);
    return () => window.removeEventListener("keydown", on_key);
  }, []);

  // Each step arrives with the keyboard on its main action: its own marked control, else
  // Continue when it can be used, else the step's heading so it is read out.
  useEffect(() => {
    const root = main.current;
    if (!root) return;
    const own = root.querySelector<HTMLElement>("[data-autofocus], .onb-main-action [aria-checked='true']");
    const target = own ?? (primary.current && !primary.current.disabled ? primary.current : root.querySelector("h1"));
    target?.focus();
  }, [state.index]);

  // A step finished by the user's doing hands the keyboard to Continue, unless the user is in the
  // practice field: the words of the dictation that finished the exercises are still being typed
  // there, and a space typed onto Continue would press it.
  const step_done = state.done[step];
  useEffect(() => {
    if (!step_done || (step !== "activate" && step !== "realworld")) return;
    if (document.activeElement instanceof HTMLTextAreaElement) return;
    primary.current?.focus();
  }, [step, step_done]);

  // A dictation typed into this window must never act on its controls: when a recording starts,
  // and again when its text is about to be typed, a keyboard focus on a control goes to the
  // step's practice field, or to its heading, where typed text does nothing. Moving the focus
  // inside the page takes no focus from another window the user dictates into.
  const keep_dictation_off_controls = useCallback(() => {
    const active = document.activeElement;
    if (active instanceof HTMLTextAreaElement || active instanceof HTMLInputElement) return;
    const root = main.current;
    const field = root?.querySelector<HTMLElement>("[data-practice]");
    (field ?? root?.querySelector<HTMLElement>("h1"))?.focus();
  }, []);
  useEvent("recording-started", keep_dictation_off_controls);
  useEvent("transcription-complete", keep_dictation_off_controls);

  // A download that ends (or a Retry that goes away) must not leave the keyboard nowhere: when the
  // focus sits on the page itself or on the heading the step started on, Continue takes it.
  const busy = state.busy;
  useEffect(() => {
    if (step !== "model" || busy) return;
    const active = document.activeElement;
    const lost = active === null || active === document.body || active === main.current?.querySelector("h1");
    if (lost && primary.current && !primary.current.disabled) primary.current.focus();
  }, [step, busy]);

  const mark_done = useCallback((s: typeof step) => dispatch({ kind: "done", step: s }), []);
  const on_language = useCallback((code: string) => dispatch({ kind: "language", code }), []);
  const on_busy = useCallback((busy: boolean) => dispatch({ kind: "busy", busy }), []);

  const label = STEPS[state.index].label;
  const wide = step === "welcome" ? "onb-content--wide" : "onb-content--normal";
  return (
    <div className="onb-page">
      <div className="onb-glow onb-glow--amber" aria-hidden="true" />
      <div className="onb-glow onb-glow--cool" aria-hidden="true" />
      <header className="onb-header text-mono-up">
        <span>
          {"QY · "}
          {two_digits(state.index + 1)} / {two_digits(STEPS.length)}
        </span>
        <span>
          {version ? (
            <>
              <span data-testid="version">v{version}</span>
              {" · "}
            </>
          ) : null}
          {label}
        </span>
      </header>
      <main ref={main} className="onb-main">
        <div className={`onb-content ${wide}`} data-step={step}>
          {step === "welcome" && <WelcomeStep />}
          {step === "language" && <LanguageStep onLanguage={on_language} />}
          {step === "model" && <ModelStep language={state.language} onBusy={on_busy} />}
          {step === "activate" && (
            <ActivateStep onDone={() => mark_done("activate")} onBackToModel={on_back} language={state.language} />
          )}
          {step === "realworld" && <RealWorldStep onDone={() => mark_done("realworld")} />}
        </div>
      </main>
      <OnboardingFooter
        ref={primary}
        index={state.index}
        can_skip={!state.done[step]}
        primary_enabled={enabled}
        onBack={on_back}
        onSkip={() => dispatch({ kind: "skip" })}
        onPrimary={on_primary}
      />
    </div>
  );
}
