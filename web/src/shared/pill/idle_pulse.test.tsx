import { act, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PULSE_PERIOD_MS, ease_in_out, ms_to_next_step, pulse_breakpoints, pulse_scale, useIdlePulse } from "./idle_pulse";

describe("idle pulse curve", () => {
  it("is CSS ease-in-out", () => {
    expect(ease_in_out(0)).toBe(0);
    expect(ease_in_out(0.5)).toBeCloseTo(0.5, 6);
    expect(ease_in_out(1)).toBe(1);
    expect(ease_in_out(0.25)).toBeCloseTo(0.1291, 3);
    expect(ease_in_out(0.75)).toBeCloseTo(1 - ease_in_out(0.25), 6);
  });

  it("rises from 1 to 1.1 at mid-cycle and back, the same on both halves", () => {
    expect(pulse_scale(0)).toBe(1);
    expect(pulse_scale(PULSE_PERIOD_MS / 2)).toBeCloseTo(1.1, 6);
    expect(pulse_scale(PULSE_PERIOD_MS - 1)).toBe(1);
    for (const ms of [100, 300, 500, 700, 900, 1100])
      expect(pulse_scale(ms)).toBeCloseTo(pulse_scale(PULSE_PERIOD_MS - ms), 6);
    expect(pulse_scale(PULSE_PERIOD_MS + 600)).toBe(pulse_scale(600));
  });

  it("holds each step near the eased curve and changes only at its breakpoints", () => {
    const points = pulse_breakpoints(3);
    expect(points.map((p) => p.height)).toEqual([1 / 3, 2 / 3, 1, 2 / 3, 1 / 3, 0]);
    for (let ms = 0; ms < PULSE_PERIOD_MS; ms += 10) {
      const phase = ms / PULSE_PERIOD_MS;
      const eased = ease_in_out(phase <= 0.5 ? phase * 2 : (1 - phase) * 2);
      expect(Math.abs((pulse_scale(ms) - 1) / 0.1 - eased)).toBeLessThanOrEqual(1 / 6 + 1e-9);
    }
    // Just before a breakpoint the next change is a moment away and brings a new scale.
    const first = points[0].at * PULSE_PERIOD_MS;
    expect(ms_to_next_step(first - 5)).toBeCloseTo(5, 6);
    expect(pulse_scale(first + 1)).not.toBe(pulse_scale(first - 1));
  });
});

function Dot({ active }: { active: boolean }) {
  const ref = useRef<HTMLSpanElement>(null);
  useIdlePulse(ref, active);
  return <span data-testid="dot" ref={ref} />;
}

describe("useIdlePulse", () => {
  let reduce = false;
  let hidden = false;
  const listeners = new Set<() => void>();
  beforeEach(() => {
    vi.useFakeTimers();
    reduce = false;
    hidden = false;
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => (hidden ? "hidden" : "visible"));
    window.matchMedia = ((query: string) => ({
      get matches() {
        return query.includes("reduce") && reduce;
      },
      addEventListener: (_: string, fn: () => void) => listeners.add(fn),
      removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
    })) as unknown as typeof window.matchMedia;
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    listeners.clear();
  });

  const scales = (el: HTMLElement, ms: number, every = 50) => {
    const seen = new Set<string>();
    for (let t = 0; t < ms; t += every) {
      act(() => void vi.advanceTimersByTime(every));
      seen.add(el.style.transform);
    }
    return seen;
  };

  it("pulses while active and a few times per cycle only", () => {
    const { getByTestId } = render(<Dot active />);
    const dot = getByTestId("dot");
    const seen = scales(dot, PULSE_PERIOD_MS);
    expect(seen.size).toBeGreaterThanOrEqual(3);
    expect(vi.getTimerCount()).toBe(1);
    expect(Array.from(seen).some((t) => t.startsWith("scale(1.1"))).toBe(true);
  });

  it.each([
    ["inactive", false, false, false],
    ["reduced motion", true, true, false],
    ["a hidden page", true, false, true],
  ])("does nothing with %s: no transform, no timer", (_, active, reduced, is_hidden) => {
    reduce = reduced;
    hidden = is_hidden;
    const { getByTestId } = render(<Dot active={active} />);
    const seen = scales(getByTestId("dot"), PULSE_PERIOD_MS);
    expect(Array.from(seen)).toEqual([""]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("stops when the page is hidden and comes back when shown", () => {
    const { getByTestId } = render(<Dot active />);
    const dot = getByTestId("dot");
    scales(dot, 700);
    hidden = true;
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    expect(dot.style.transform).toBe("");
    expect(vi.getTimerCount()).toBe(0);
    hidden = false;
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    expect(scales(dot, PULSE_PERIOD_MS).size).toBeGreaterThanOrEqual(3);
  });

  it("stops when reduced motion is turned on", () => {
    const { getByTestId } = render(<Dot active />);
    scales(getByTestId("dot"), 700);
    reduce = true;
    act(() => listeners.forEach((fn) => fn()));
    expect(getByTestId("dot").style.transform).toBe("");
    expect(vi.getTimerCount()).toBe(0);
  });
});
