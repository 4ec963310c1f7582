import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Config, OverlayConfig } from "../bridge";
import { FakeNative } from "../test/fake_native";
import { OverlayPage } from "./OverlayPage";

const NOT_MANAGED = "state not managed for field `state` on command `get_config`. You must call `.manage()` before using this command";

function overlay(patch: Partial<OverlayConfig> = {}): OverlayConfig {
  return {
    avatar_path: null,
    recording_color: "#fbbf24",
    done_color: "#16a34a",
    error_color: "#dc2626",
    size: "medium",
    visibility: { kind: "always-visible" },
    hide_on_fullscreen: false,
    glow_enabled: true,
    positions: {},
    ...patch,
  };
}

function config(patch: Partial<OverlayConfig> = {}): Partial<Config> {
  return { hotkeys: [{ name: "primary", binding: "Ctrl+.", mode: "normal" }], overlay: overlay(patch) };
}

/** Lets pending answers and timers up to `ms` from now run, then React render. */
async function advance(ms = 0): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

let native: FakeNative;
let errors: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers({
    toFake: [
      "setTimeout",
      "clearTimeout",
      "setInterval",
      "clearInterval",
      "requestAnimationFrame",
      "cancelAnimationFrame",
      "performance",
      "Date",
    ],
  });
  native = new FakeNative();
  errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(() => {
  // Unmount while the fake clock still owns the page's timers.
  cleanup();
  native.uninstall();
  vi.useRealTimers();
});

async function mount(patch: Partial<OverlayConfig> = {}) {
  native.on("get_config", () => config(patch));
  const view = render(<OverlayPage />);
  await advance();
  return view;
}

const pill = () => screen.getByRole("button");
const text = () => pill().textContent;

describe("reading the settings", () => {
  it("retries while the native state is not managed, after 50, 100, 200, 400, 800 and 1500 ms", async () => {
    let failures = 6;
    native.on("get_config", () => {
      if (failures-- > 0) throw NOT_MANAGED;
      return config();
    });
    const { container } = render(<OverlayPage />);
    await advance();
    expect(native.count("get_config")).toBe(1);
    let attempts = 1;
    for (const delay of [50, 100, 200, 400, 800, 1500]) {
      await advance(delay - 1);
      expect(native.count("get_config")).toBe(attempts);
      await advance(1);
      expect(native.count("get_config")).toBe(++attempts);
    }
    expect(container.textContent).toBe("Idle");
  });

  it("gives up after the seventh failure and shows nothing", async () => {
    native.on("get_config", () => {
      throw NOT_MANAGED;
    });
    const { container } = render(<OverlayPage />);
    await advance(10_000);
    expect(native.count("get_config")).toBe(7);
    expect(container.innerHTML).toBe("");
    expect(errors).toHaveBeenCalledWith("[overlay] get_config failed:", NOT_MANAGED);
    expect(native.count("plugin:window|show") + native.count("plugin:window|hide")).toBe(0);
  });

  it("gives up at once on any other error", async () => {
    native.on("get_config", () => {
      throw "disk on fire";
    });
    const { container } = render(<OverlayPage />);
    await advance(10_000);
    expect(native.count("get_config")).toBe(1);
    expect(container.innerHTML).toBe("");
    expect(errors).toHaveBeenCalledWith("[overlay] get_config failed:", "disk on fire");
  });

  it("reads the settings again on config-changed, ignoring its payload", async () => {
    await mount();
    expect(pill().getAttribute("aria-label")).toBe("Click or press Ctrl+. to start dictation");
    native.on("get_config", () => ({ hotkeys: [{ name: "other", binding: "Mouse4", mode: "normal" }], overlay: overlay({ size: "large" }) }));
    native.emit("config-changed", overlay({ size: "small" }));
    await advance();
    expect(native.count("get_config")).toBe(2);
    expect(pill().getAttribute("aria-label")).toBe("Click or press Mouse4 to start dictation");
    expect(pill().style.height).toBe("44px");
  });

  it("resolves the avatar in the data folder into an asset URL", async () => {
    native.on("plugin:path|resolve_directory", () => "/home/u/.local/share/org.quillory.dictation");
    native.on("plugin:path|join", (args) => (args.paths as string[]).join("/"));
    const { container } = await mount({ avatar_path: "avatar.png" });
    await advance();
    expect(container.querySelector("img")?.getAttribute("src")).toBe(
      "quillory-asset://localhost/%2Fhome%2Fu%2F.local%2Fshare%2Forg.quillory.dictation%2Favatar.png",
    );
  });
});

describe("status", () => {
  it("goes idle, recording, transcribing, done and back to idle after 2000 ms", async () => {
    await mount();
    expect(text()).toBe("Idle");
    native.emit("recording-started", { translate: false });
    expect(text()).toBe("WARMING");
    expect(pill().getAttribute("aria-label")).toBe("Warming microphone — wait before speaking");
    native.emit("mic-ready");
    native.emit("audio-level", 0.25);
    expect(text()).toBe("REC");
    expect(pill().getAttribute("aria-label")).toBe("Recording — click or press hotkey to stop");
    native.emit("recording-stopped");
    expect(text()).toBe("Transcribing…");
    expect(pill().getAttribute("aria-busy")).toBe("true");
    native.emit("transcription-complete", { text: "hello" });
    expect(text()).toBe("Done");
    await advance(1999);
    expect(text()).toBe("Done");
    await advance(1);
    expect(text()).toBe("Idle");
  });

  it("ignores transcription-complete unless it is transcribing", async () => {
    await mount();
    native.emit("transcription-complete", { text: "" });
    expect(text()).toBe("Idle");
    native.emit("recording-started", null);
    native.emit("transcription-complete", { text: "" });
    expect(text()).toBe("WARMING");
  });

  it("drops the done timer when a new recording starts", async () => {
    await mount();
    native.emit("recording-stopped");
    native.emit("transcription-complete", { text: "" });
    await advance(1500);
    native.emit("recording-started", { translate: true });
    native.emit("mic-ready");
    await advance(5000);
    expect(text()).toBe("REC→ EN");
  });

  it("shows an error for 6000 ms counted only while the pointer is away", async () => {
    await mount();
    native.emit("transcription-error", "No speech detected");
    expect(text()).toBe("No speech detected");
    expect(pill().getAttribute("aria-label")).toBe("Error: No speech detected");
    await advance(4000);
    fireEvent.mouseEnter(screen.getByTestId("overlay-stage"));
    await advance(20_000);
    expect(text()).toBe("No speech detected");
    fireEvent.mouseLeave(screen.getByTestId("overlay-stage"));
    await advance(5999);
    expect(text()).toBe("No speech detected");
    await advance(1);
    expect(text()).toBe("Idle");
  });

  it("gives the whole error text as tooltip and accessible description, and none outside errors", async () => {
    await mount();
    expect(pill().getAttribute("title")).toBeNull();
    expect(pill().getAttribute("aria-describedby")).toBeNull();
    const long =
      "Failed to type text: simulating input failed because the X server refused the key map change (BadAlloc)";
    native.emit("transcription-error", long);
    expect(pill().getAttribute("title")).toBe(long);
    const described = document.getElementById(pill().getAttribute("aria-describedby")!);
    expect(described?.textContent).toBe(long);
    expect(pill().getAttribute("aria-label")).toBe(`Error: ${long}`);
  });

  it("offers to open the models when the model is not loaded, and only then", async () => {
    await mount();
    const model = "Speech model not loaded. Open Settings → Transcription → Models.";
    native.emit("transcription-error", model);
    expect(pill().getAttribute("title")).toBe(`${model} Click to open Settings → Transcription → Models.`);
    fireEvent.pointerDown(screen.getByTestId("overlay-stage"), { button: 0, buttons: 1, clientX: 100, clientY: 28 });
    fireEvent.pointerUp(window, { button: 0, clientX: 100, clientY: 28 });
    await advance();
    expect(native.calls_of("open_settings_window")).toEqual([{ section: "models" }]);
    fireEvent.keyDown(pill(), { key: "Enter" });
    await advance();
    expect(native.count("open_settings_window")).toBe(2);

    native.emit("transcription-error", "Copied to the clipboard — paste with Ctrl+V");
    fireEvent.keyDown(pill(), { key: "Enter" });
    await advance();
    expect(native.count("open_settings_window")).toBe(2);
    expect(native.count("start_recording_command") + native.count("stop_recording_command")).toBe(0);
  });

  it("shows Error for an empty or null message and leaves the error on Escape", async () => {
    await mount();
    native.emit("transcription-error", null);
    expect(text()).toBe("Error");
    native.emit("transcription-error", "");
    expect(text()).toBe("Error");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(text()).toBe("Idle");
  });

  it("renders an error text as text, not markup", async () => {
    const { container } = await mount();
    native.emit("transcription-error", "<img src=x onerror=alert(1)>");
    expect(text()).toBe("<img src=x onerror=alert(1)>");
    expect(container.querySelector("img")).toBeNull();
  });

  it("pauses and resumes; a recording start or an error ends the pause", async () => {
    await mount();
    native.emit("overlay-paused");
    expect(text()).toBe("PAUSED");
    expect(pill().getAttribute("aria-label")).toBe("Quillory overlay (paused) — press hotkey to resume");
    native.emit("overlay-resumed");
    expect(text()).toBe("Idle");
    native.emit("overlay-paused");
    native.emit("recording-started", {});
    expect(text()).toBe("WARMING");
    native.emit("overlay-paused");
    native.emit("transcription-error", "x");
    expect(text()).toBe("x");
  });
});

describe("visibility", () => {
  const shows = () => native.count("plugin:window|show");
  const hides = () => native.count("plugin:window|hide");

  it.each([
    ["always-visible", { kind: "always-visible" }, [1, 0], [2, 0]],
    ["on-demand", { kind: "on-demand" }, [0, 1], [1, 1]],
    ["headless", { kind: "headless" }, [0, 1], [0, 2]],
    ["background-mode", { kind: "background-mode", timeout_secs: 60 }, [0, 0], [1, 0]],
  ] as const)("%s: idle and then recording", async (_, visibility, at_idle, at_recording) => {
    await mount({ visibility });
    expect([shows(), hides()]).toEqual(at_idle);
    native.emit("recording-started", null);
    await advance();
    expect([shows(), hides()]).toEqual(at_recording);
  });

  it("leaves the window alone while paused", async () => {
    await mount({ visibility: { kind: "on-demand" } });
    native.emit("overlay-paused");
    native.emit("recording-stopped");
    await advance();
    expect([shows(), hides()]).toEqual([0, 1]);
  });

  it("hides in background mode timeout_secs after the last recording start", async () => {
    await mount({ visibility: { kind: "background-mode", timeout_secs: 10 } });
    await advance(9000);
    native.emit("recording-started", null);
    await advance(9999);
    expect(hides()).toBe(0);
    await advance(1);
    expect(hides()).toBe(1);
  });

  it("waits 300 s in background mode without a time-out", async () => {
    await mount({ visibility: { kind: "background-mode" } });
    await advance(299_999);
    expect(hides()).toBe(0);
    await advance(1);
    expect(hides()).toBe(1);
  });

  it("polls for a full-screen window every second and hides even while recording", async () => {
    let fullscreen = false;
    native.on("check_foreground_fullscreen", () => fullscreen);
    await mount({ hide_on_fullscreen: true });
    expect(native.count("check_foreground_fullscreen")).toBe(1);
    native.emit("recording-started", null);
    await advance();
    expect(hides()).toBe(0);
    fullscreen = true;
    await advance(1000);
    expect(native.count("check_foreground_fullscreen")).toBe(2);
    expect(hides()).toBe(1);
    native.emit("mic-ready");
    native.emit("recording-stopped");
    await advance();
    expect(shows()).toBe(2);
    expect(hides()).toBe(2);
  });

  it("stops polling when hide_on_fullscreen is turned off and logs failed polls", async () => {
    native.on("check_foreground_fullscreen", () => {
      throw "no display";
    });
    await mount({ hide_on_fullscreen: true });
    await advance(2000);
    expect(native.count("check_foreground_fullscreen")).toBe(3);
    expect(errors).toHaveBeenCalledWith("[overlay] fullscreen detect failed:", "no display");
    native.on("get_config", () => config({ hide_on_fullscreen: false }));
    native.emit("config-changed");
    await advance();
    await advance(5000);
    expect(native.count("check_foreground_fullscreen")).toBe(3);
  });
});

describe("pointer", () => {
  const stage = () => screen.getByTestId("overlay-stage");
  const press = (x = 100, y = 28, button = 0, buttons = 1) =>
    fireEvent.pointerDown(stage(), { button, buttons, clientX: x, clientY: y });
  const move = (x: number, y: number) => fireEvent.pointerMove(window, { buttons: 1, clientX: x, clientY: y });
  const release = (x = 100, y = 28, button = 0) => fireEvent.pointerUp(window, { button, clientX: x, clientY: y });

  it("a short press toggles: start while idle, stop while recording", async () => {
    await mount();
    press();
    await advance(100);
    release();
    await advance();
    expect(native.count("start_recording_command")).toBe(1);
    expect(text()).toBe("Idle");
    native.emit("recording-started", null);
    press();
    release();
    await advance();
    expect(native.count("stop_recording_command")).toBe(1);
  });

  it("does nothing in transcribing, done or error", async () => {
    await mount();
    native.emit("recording-stopped");
    press();
    release();
    await advance();
    expect(native.count("start_recording_command") + native.count("stop_recording_command")).toBe(0);
  });

  it("a press of 250 ms or longer is no click", async () => {
    await mount();
    press();
    await advance(250);
    release();
    await advance();
    expect(native.count("start_recording_command")).toBe(0);
  });

  it.each([
    ["right", 2, 2],
    ["back", 3, 8],
    ["forward", 4, 16],
  ])("the %s button neither clicks nor drags", async (_, button, buttons) => {
    await mount();
    press(100, 28, button, buttons);
    move(150, 28);
    release(150, 28, button);
    await advance();
    expect(native.count("start_recording_command")).toBe(0);
    expect(native.count("plugin:window|start_dragging")).toBe(0);
  });

  it("a pointer click toggles once; a click no pointer made (accessibility press) toggles too", async () => {
    await mount();
    press();
    await advance(100);
    release();
    fireEvent.click(pill(), { detail: 1 });
    await advance();
    expect(native.count("start_recording_command")).toBe(1);
    native.emit("recording-started", { translate: false });
    native.emit("mic-ready");
    const focus_before = document.activeElement;
    fireEvent.click(pill(), { detail: 0 });
    await advance();
    expect(native.count("stop_recording_command")).toBe(1);
    expect(document.activeElement).toBe(focus_before);
  });

  it("Enter and Space on the pill toggle", async () => {
    await mount();
    fireEvent.keyDown(pill(), { key: "Enter" });
    fireEvent.keyDown(pill(), { key: " " });
    await advance();
    expect(native.count("start_recording_command")).toBe(2);
  });

  it("a move of exactly 4 px is still a click", async () => {
    await mount();
    press(100, 28);
    move(104, 28);
    release(104, 28);
    await advance();
    expect(native.count("plugin:window|start_dragging")).toBe(0);
    expect(native.count("start_recording_command")).toBe(1);
  });

  it("a drag starts once, ends when the native move ends, snaps and saves", async () => {
    let end_drag: () => void = () => undefined;
    const screen_a = { name: "DP-1", position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1 };
    native
      .on("plugin:window|start_dragging", () => new Promise((resolve) => (end_drag = () => resolve(null))))
      .on("plugin:window|outer_position", () => ({ x: -10, y: 500 }))
      .on("plugin:window|outer_size", () => ({ width: 200, height: 56 }))
      .on("plugin:window|current_monitor", () => screen_a)
      .on("plugin:window|available_monitors", () => [screen_a]);
    await mount();
    press(100, 28);
    move(103, 32);
    move(110, 40);
    await advance();
    expect(native.count("plugin:window|start_dragging")).toBe(1);
    // The window manager holds the pointer during the move: no pointerup reaches the page.
    expect(native.count("set_overlay_position")).toBe(0);
    end_drag();
    await advance();
    expect(native.calls_of("plugin:window|set_position")).toEqual([{ x: 16, y: 500 }]);
    expect(native.calls_of("set_overlay_position")).toEqual([{ monitorId: "DP-1", x: 16, y: 500 }]);
    expect(native.count("start_recording_command")).toBe(0);
    // A later release of that press changes nothing.
    release();
    await advance();
    expect(native.count("set_overlay_position")).toBe(1);
  });

  it("snaps the whole window and saves where the pill is in it", async () => {
    const screen_a = { name: "DP-1", position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 2 };
    native
      .on("plugin:window|outer_position", () => ({ x: 1000, y: 1080 - 144 - 5 }))
      .on("plugin:window|outer_size", () => ({ width: 1000, height: 144 }))
      .on("plugin:window|scale_factor", () => 2)
      .on("plugin:window|current_monitor", () => screen_a)
      .on("plugin:window|available_monitors", () => [screen_a]);
    await mount();
    press();
    move(120, 28);
    await advance();
    release();
    await advance();
    expect(native.calls_of("plugin:window|set_position")).toEqual([{ x: 1000, y: 1080 - 144 - 16 }]);
    // The pill's place, 400 x 112 physical, is centred in the window.
    expect(native.calls_of("set_overlay_position")).toEqual([
      { monitorId: "DP-1", x: 1000 + 300, y: 1080 - 144 - 16 + 16 },
    ]);
  });

  it("saves nothing without any monitor and does not move an unsnapped window", async () => {
    native
      .on("plugin:window|outer_position", () => ({ x: 500, y: 500 }))
      .on("plugin:window|outer_size", () => ({ width: 200, height: 56 }))
      .on("plugin:window|current_monitor", () => null)
      .on("plugin:window|available_monitors", () => []);
    await mount();
    press();
    move(120, 28);
    await advance();
    expect(native.count("set_overlay_position")).toBe(0);
    expect(native.count("plugin:window|set_position")).toBe(0);
  });
});

describe("clean frames", () => {
  const frame_calls = () =>
    native.calls
      .map((c) => c.cmd)
      .filter((cmd) => cmd === "plugin:window|hold_frame" || cmd === "plugin:window|renew_buffer" || cmd === "plugin:window|release_frame");
  const stage = () => screen.getByTestId("overlay-stage");
  const resize = () => act(() => void window.dispatchEvent(new Event("resize")));

  beforeEach(() => {
    native.on("plugin:window|hold_frame", () => true).on("plugin:window|renew_buffer", () => true);
  });

  it("holds the window before a new state is painted and lets it go once the new buffer holds it", async () => {
    await mount();
    resize();
    await advance(40);
    expect(stage().dataset.shown).toBe("idle");
    native.calls = [];

    native.emit("recording-started", { translate: false });
    // Sent while React commits, before the browser paints the recording pill.
    expect(frame_calls()[0]).toBe("plugin:window|hold_frame");
    await advance();
    expect(frame_calls()).toEqual(["plugin:window|hold_frame", "plugin:window|renew_buffer"]);
    expect(stage().dataset.shown).toBe("idle");
    // The window stays held until the view's new size reached the page and it painted twice.
    await advance(500);
    expect(frame_calls()).not.toContain("plugin:window|release_frame");
    resize();
    await advance(40);
    expect(frame_calls()).toEqual([
      "plugin:window|hold_frame",
      "plugin:window|renew_buffer",
      "plugin:window|release_frame",
    ]);
    expect(stage().dataset.shown).toBe("recording warming");
  });

  it("a later change takes over one still under way; only the last state is reported shown", async () => {
    await mount();
    resize();
    await advance(40);
    native.emit("recording-started", { translate: false });
    await advance();
    native.emit("mic-ready");
    await advance();
    resize();
    resize();
    await advance(40);
    expect(native.count("plugin:window|release_frame")).toBe(2);
    expect(stage().dataset.shown).toBe("recording");
  });

  it("lets the drag hint fade in and out, then renews the buffer without holding first", async () => {
    await mount();
    resize();
    await advance(40);
    native.calls = [];
    fireEvent.mouseEnter(stage());
    await advance();
    expect(frame_calls()).toEqual(["plugin:window|renew_buffer"]);
    resize();
    await advance(40);
    expect(stage().dataset.shown).toBe("hint idle");
    fireEvent.mouseLeave(stage());
    await advance();
    resize();
    await advance(40);
    expect(native.count("plugin:window|hold_frame")).toBe(0);
    expect(stage().dataset.shown).toBe("idle");
  });

  it("goes on without a resize when the window is hidden and cannot renew", async () => {
    native.on("plugin:window|renew_buffer", () => false).on("plugin:window|hold_frame", () => false);
    await mount();
    await advance(40);
    expect(stage().dataset.shown).toBe("idle");
  });
});
