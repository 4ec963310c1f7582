import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { ToastProvider, useToast, type ToastApi } from "./ToastProvider";

// Rendering in jsdom is slow on a busy machine; these wait on behaviour, not on time.
vi.setConfig({ testTimeout: 30_000 });

let api: ToastApi;
function Grab() {
  api = useToast();
  return null;
}

function toast_text(): string | null {
  return screen.queryByRole("status")?.textContent ?? null;
}

describe("ToastProvider", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    render(
      <ToastProvider>
        <Grab />
      </ToastProvider>,
    );
  });
  afterEach(() => vi.useRealTimers());

  it("shows one toast at a time; a newer one replaces the old and keeps its full 4 s", () => {
    act(() => api.success("first"));
    act(() => vi.advanceTimersByTime(3000));
    act(() => api.error("second"));
    expect(toast_text()).toBe("second");
    expect(screen.getByRole("status").className).toContain("settings-toast--error");
    // The first toast's timer would have fired here; it must not take the second one away.
    act(() => vi.advanceTimersByTime(3999));
    expect(toast_text()).toBe("second");
    act(() => vi.advanceTimersByTime(1));
    expect(toast_text()).toBeNull();
  });

  it("a click removes the toast at once and the next one gets a fresh 4 s", () => {
    act(() => api.info("one"));
    expect(screen.getByRole("status").getAttribute("aria-live")).toBe("polite");
    fireEvent.click(screen.getByRole("status"));
    expect(toast_text()).toBeNull();
    act(() => vi.advanceTimersByTime(2000));
    act(() => api.info("two"));
    act(() => vi.advanceTimersByTime(3999));
    expect(toast_text()).toBe("two");
    act(() => vi.advanceTimersByTime(1));
    expect(toast_text()).toBeNull();
  });
});

describe("useToast", () => {
  it("fails outside the provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const quiet = (event: ErrorEvent) => event.preventDefault();
    window.addEventListener("error", quiet);
    onTestFinished(() => window.removeEventListener("error", quiet));
    expect(() => render(<Grab />)).toThrow("useToast must be inside <ToastProvider>");
  });
});
