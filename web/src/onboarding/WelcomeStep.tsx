import { useEffect, useState } from "react";
import { logo_url } from "../shared/kit";
import { OverlayPill, RecordingIndicator } from "../shared/pill";

/** The demonstration's level: a slow swell with a little jitter, never flat, never full. */
export function demo_level(ms_since_start: number, jitter: number): number {
  const level = 0.5 + 0.35 * Math.sin(ms_since_start / 400) + jitter;
  return Math.min(1, Math.max(0.15, level));
}

function useDemoLevel(): number {
  const [level, set_level] = useState(0.3);
  useEffect(() => {
    let frame = 0;
    const tick = () => {
      set_level(demo_level(performance.now(), Math.random() * 0.05 - 0.025));
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, []);
  return level;
}

export function WelcomeStep() {
  const level = useDemoLevel();
  return (
    <div className="onb-step onb-step--center">
      <img src={logo_url} alt="Quillory" className="logo onb-logo" draggable={false} />
      <h1 className="text-display-xl onb-heading" tabIndex={-1}>
        Talk to your computer.
      </h1>
      <p className="text-body-md text-body onb-lead onb-lead--narrow">
        Press a hotkey, speak, your words appear at the cursor. Local-first transcription. Built for the
        way you already work.
      </p>
      <div className="onb-demo" aria-hidden="true">
        <OverlayPill status="recording" size="large" content={<RecordingIndicator level={level} />} />
        <p className="text-mono-up onb-caption">◉ THIS IS WHAT RECORDING LOOKS LIKE</p>
      </div>
    </div>
  );
}
