import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SaveIndicator } from "./SaveIndicator";
import { SaveStateProvider, useSaveFlash } from "./SaveStateProvider";

// Rendering in jsdom is slow on a busy machine; these wait on behaviour, not on time.
vi.setConfig({ testTimeout: 30_000 });

let flash: () => void;
function Grab() {
  flash = useSaveFlash().flash;
  return null;
}

const badge = () => screen.getByTestId("save-indicator").textContent;

describe("save badge", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2026-01-01T00:00:00Z"));
  });
  afterEach(() => vi.useRealTimers());

  it("reads Saving… until 250 ms after the last flash, then Saved with its age, and goes after 30 s", () => {
    render(
      <SaveStateProvider>
        <Grab />
        <SaveIndicator />
      </SaveStateProvider>,
    );
    expect(badge()).toBe("");
    act(() => flash());
    act(() => vi.advanceTimersByTime(200));
    act(() => flash());
    act(() => vi.advanceTimersByTime(249));
    expect(badge()).toBe("Saving…");
    act(() => vi.advanceTimersByTime(1));
    expect(badge()).toBe("Saved just now");
    act(() => vi.advanceTimersByTime(29_999));
    expect(badge()).not.toBe("");
    act(() => vi.advanceTimersByTime(1));
    expect(badge()).toBe("");
  });

  it("flash does nothing outside the provider", () => {
    render(<Grab />);
    expect(() => act(() => flash())).not.toThrow();
  });
});
