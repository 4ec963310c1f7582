import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeNative } from "../test/fake_native";
import { SettingsPage } from "./SettingsPage";

// Rendering in jsdom is slow on a busy machine; these wait on behaviour, not on time.
vi.setConfig({ testTimeout: 30_000 });

let native: FakeNative;

const config = () => ({
  output: { target: "type-at-cursor" },
  audio: { input_device: null, auto_stop: { kind: "manual" }, warm_on_startup: true },
  hotkeys: [{ name: "primary", binding: "Ctrl+.", mode: "normal" }],
});

beforeEach(() => {
  native = new FakeNative()
    .on("plugin:app|version", () => "0.1.15")
    .on("get_config", config)
    .on("get_autostart", () => false)
    .on("list_input_devices", () => [
      { name: "Rig Microphone", is_default: true },
      { name: "USB Mic", is_default: false },
    ])
    .on("hotkey_registration_issues", () => [])
    .on("get_pending_update", () => {
      throw "Command get_pending_update not found";
    });
});
afterEach(() => native.uninstall());

const current_section = () => screen.getByRole("button", { current: "page" }).textContent;
const selected_tab = () => screen.getByRole("tab", { selected: true }).textContent;

describe("navigation", () => {
  it("follows navigate-to-section to sections and tabs and ignores unknown targets", async () => {
    render(<SettingsPage />);
    expect(await screen.findByRole("heading", { name: "General", level: 1 })).toBeTruthy();
    expect(await screen.findByText("v0.1.15")).toBeTruthy();

    native.emit("navigate-to-section", "hotkeys");
    expect(current_section()).toBe("Recording");
    expect(selected_tab()).toBe("Hotkeys");
    expect(await screen.findByRole("heading", { name: "Hotkeys" })).toBeTruthy();

    native.emit("navigate-to-section", "audio");
    expect(selected_tab()).toBe("Audio");

    native.emit("navigate-to-section", "nowhere");
    expect(current_section()).toBe("Recording");
    expect(selected_tab()).toBe("Audio");

    native.emit("navigate-to-section", "sync");
    expect(current_section()).toBe("Account");

    // A section shown again is built afresh and opens on its first tab.
    fireEvent.click(screen.getByRole("button", { name: "Recording" }));
    expect(selected_tab()).toBe("Audio");
  });

  it("shows a dash for the version when the query fails and sends replay_onboarding", async () => {
    native.on("plugin:app|version", () => {
      throw "no";
    });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    native.on("replay_onboarding", () => {
      throw "onboarding window not available";
    });
    render(<SettingsPage />);
    await waitFor(() => expect(native.count("plugin:app|version")).toBe(1));
    expect(screen.getByTestId("version").textContent).toBe("—");
    fireEvent.click(screen.getByRole("button", { name: "Replay onboarding tutorial" }));
    await waitFor(() => expect(console.error).toHaveBeenCalled());
    expect(native.count("replay_onboarding")).toBe(1);
  });
});

describe("update strip and restart", () => {
  it("a ready update restarts only through the dialog, which cannot be closed while restarting", async () => {
    let finish_restart: (value: unknown) => void = () => undefined;
    let fail_restart: (error: unknown) => void = () => undefined;
    native
      .on("get_pending_update", () => ({ info: { version: "0.2.0", body: "  Faster\nbetter ", date: "" }, ready: true }))
      .on(
        "restart_for_update",
        () =>
          new Promise((ok, fail) => {
            finish_restart = ok;
            fail_restart = fail;
          }),
      );
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    render(<SettingsPage />);
    expect(await screen.findByRole("heading", { name: "Update ready — v0.2.0" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Restart now" }));
    const dialog = screen.getByRole("dialog", { name: "Update to v0.2.0" });
    expect(within(dialog).getByText(/Faster/).textContent).toBe("  Faster\nbetter ");
    fireEvent.click(within(dialog).getByRole("button", { name: "Update now" }));
    expect(within(dialog).getByRole("button", { name: "Restarting…" })).toHaveProperty("disabled", true);
    expect(within(dialog).getByRole("button", { name: "Later" })).toHaveProperty("disabled", true);
    fireEvent.keyDown(document.body, { key: "Escape" });
    fireEvent.click(dialog);
    expect(screen.getByRole("dialog", { name: "Update to v0.2.0" })).toBeTruthy();
    await act(async () => fail_restart("no installer"));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(console.error).toHaveBeenCalledWith("restart_for_update failed", "no installer");
    expect(native.count("restart_for_update")).toBe(1);
    void finish_restart;
  });

  it("follows the download events and Retry asks for a new check", async () => {
    render(<SettingsPage />);
    await screen.findByRole("heading", { name: "General", level: 1 });
    expect(screen.queryByTestId("update-banner")).toBeNull();
    native.emit("update-available", { version: "0.2.0", body: "", date: "" });
    expect(screen.getByRole("heading", { name: "Update v0.2.0 — preparing…" })).toBeTruthy();
    native.emit("update-download-progress", { downloaded: 512, total: 1024 });
    expect(screen.getByRole("heading", { name: "Downloading v0.2.0 — 50%" })).toBeTruthy();
    expect(screen.getByText("downloading…")).toBeTruthy();
    native.emit("update-download-error", "the update server did not answer in time");
    expect(screen.getByText("The update server did not answer in time.")).toBeTruthy();
    expect(screen.queryByRole("progressbar")).toBeNull();
    native.on("check_for_updates", () => {
      throw "the update server did not answer in time";
    });
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(screen.getByRole("heading", { name: "Update v0.2.0 — preparing…" })).toBeTruthy();
    await waitFor(() => expect(native.count("check_for_updates")).toBe(1));
    // The check behind Retry failing says so instead of "preparing…" for a download that never starts.
    expect(await screen.findByRole("heading", { name: "Update download failed" })).toBeTruthy();
    expect(screen.getByText("The update server did not answer in time.")).toBeTruthy();
  });

  it("a window opened after the background download failed shows the failure in the strip and in About alike", async () => {
    const failure = "the update package is not on the update server (404 Not Found)";
    native
      .on("get_pending_update", () => ({ info: { version: "0.2.0", body: "Notes", date: "" }, ready: false, error: failure }))
      .on("is_nix_install", () => false);
    render(<SettingsPage />);
    expect(await screen.findByRole("heading", { name: "Update download failed" })).toBeTruthy();
    expect(screen.getByText("The update package is not on the update server (404 Not Found).")).toBeTruthy();
    native.emit("navigate-to-section", "about");
    await waitFor(() =>
      expect(screen.getByTestId("update-status").textContent).toBe(
        "Download failed: the update package is not on the update server (404 Not Found).",
      ),
    );
    expect(screen.getAllByRole("button", { name: "Retry" })).toHaveLength(2);
    expect(screen.queryByText(/preparing/)).toBeNull();
  });
});

describe("general section", () => {
  it("a failed output change puts the old target back and says why; a saved one flashes the badge", async () => {
    let fail = true;
    native.on("set_output_target", () => {
      if (fail) throw "disk full";
      return null;
    });
    render(<SettingsPage />);
    const group = await screen.findByRole("radiogroup", { name: "Output target" });
    fireEvent.click(within(group).getByRole("radio", { name: "Copy to clipboard" }));
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("Save failed: disk full"));
    expect(within(group).getByRole("radio", { name: "Type at cursor" }).getAttribute("aria-checked")).toBe("true");
    fail = false;
    fireEvent.click(within(group).getByRole("radio", { name: "Both" }));
    await waitFor(() => expect(screen.getByTestId("save-indicator").textContent).toBe("Saving…"));
    expect(native.calls_of("set_output_target")).toEqual([{ target: "clipboard" }, { target: "both" }]);
  });

  it("the launch switch waits for the answer and keeps its state on failure", async () => {
    native.on("set_autostart", () => {
      throw "cannot write the autostart file";
    });
    render(<SettingsPage />);
    const toggle = await screen.findByRole("switch", { name: "Launch on system startup" });
    await waitFor(() => expect(toggle.getAttribute("aria-disabled")).toBeNull());
    fireEvent.click(toggle);
    expect(await screen.findByText("cannot write the autostart file")).toBeTruthy();
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    expect(native.calls_of("set_autostart")).toEqual([{ enabled: true }]);
  });
});

describe("keyboard", () => {
  it("the launch switch keeps the focus while its change is saved", async () => {
    let answer: (() => void) | null = null;
    native.on("set_autostart", () => new Promise<void>((resolve) => (answer = resolve)));
    render(<SettingsPage />);
    const toggle = await screen.findByRole("switch", { name: "Launch on system startup" });
    await waitFor(() => expect(toggle.getAttribute("aria-disabled")).toBeNull());
    toggle.focus();
    fireEvent.click(toggle);
    expect(toggle.getAttribute("aria-disabled")).toBe("true");
    expect(document.activeElement).toBe(toggle);
    // A second press while saving changes nothing.
    fireEvent.click(toggle);
    await act(async () => answer?.());
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    expect(document.activeElement).toBe(toggle);
    expect(native.calls_of("set_autostart")).toEqual([{ enabled: true }]);
  });

  it("Tab from the last control goes round to the first, and with nothing focused starts there", async () => {
    render(<SettingsPage />);
    const toggle = await screen.findByRole("switch", { name: "Launch on system startup" });
    toggle.focus();
    fireEvent.keyDown(toggle, { key: "Tab" });
    const first = document.activeElement;
    expect(first).not.toBe(toggle);
    expect(first).not.toBe(document.body);
    fireEvent.keyDown(first as Element, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(toggle);
    (document.activeElement as HTMLElement).blur();
    fireEvent.keyDown(document.body, { key: "Tab" });
    expect(document.activeElement).toBe(first);
  });

  it("the output choice is one Tab stop whose arrows move the choice", async () => {
    render(<SettingsPage />);
    const group = await screen.findByRole("radiogroup", { name: "Output target" });
    const stops = within(group).getAllByRole("radio").filter((r) => r.tabIndex === 0);
    expect(stops.map((r) => r.textContent)).toEqual(["Type at cursor"]);
    stops[0].focus();
    fireEvent.keyDown(stops[0], { key: "ArrowRight" });
    await waitFor(() => expect(native.calls_of("set_output_target")).toEqual([{ target: "clipboard" }]));
    const now = within(group).getAllByRole("radio").filter((r) => r.tabIndex === 0);
    expect(now.map((r) => r.textContent)).toEqual(["Copy to clipboard"]);
    expect(document.activeElement).toBe(now[0]);
  });

  it("arrow keys move between the sections of the sidebar", async () => {
    render(<SettingsPage />);
    await screen.findByRole("heading", { name: "General" });
    const general = screen.getByRole("button", { name: "General" });
    general.focus();
    fireEvent.keyDown(general, { key: "ArrowDown" });
    await waitFor(() => expect(current_section()).toBe("Recording"));
    expect(document.activeElement?.textContent).toBe("Recording");
    fireEvent.keyDown(document.activeElement as Element, { key: "ArrowUp" });
    fireEvent.keyDown(document.activeElement as Element, { key: "ArrowUp" });
    await waitFor(() => expect(current_section()).toBe("About"));
    fireEvent.keyDown(document.activeElement as Element, { key: "Home" });
    await waitFor(() => expect(current_section()).toBe("General"));
  });
});

describe("audio tab", () => {
  async function open_audio() {
    render(<SettingsPage />);
    native.emit("navigate-to-section", "audio");
    return screen.findByRole("combobox", { name: "Input device" });
  }

  it("sends the chosen device, auto-stop and warm-up exactly", async () => {
    const select = await open_audio();
    await waitFor(() => expect(within(select).getAllByRole("option")).toHaveLength(3));
    expect(within(select).getAllByRole("option").map((o) => o.textContent)).toEqual([
      "System default — Rig Microphone",
      "Rig Microphone (default)",
      "USB Mic",
    ]);
    fireEvent.change(select, { target: { value: "USB Mic" } });
    fireEvent.change(select, { target: { value: "__default__" } });
    fireEvent.click(screen.getByRole("radio", { name: "After 3s silence" }));
    fireEvent.click(screen.getByRole("radio", { name: "Release (hi-fi Bluetooth)" }));
    await waitFor(() => expect(native.count("set_warm_on_startup")).toBe(1));
    expect(native.calls_of("set_input_device")).toEqual([{ name: "USB Mic" }, { name: null }]);
    expect(native.calls_of("set_auto_stop")).toEqual([{ mode: { kind: "after-silence", silence_ms: 3000 } }]);
    expect(native.calls_of("set_warm_on_startup")).toEqual([{ enabled: false }]);
    expect(screen.getByText(/Recording ends automatically after 3s of silence/)).toBeTruthy();
  });

  it("the test button follows every recording and shows what was heard or the error", async () => {
    await open_audio();
    fireEvent.click(await screen.findByRole("button", { name: "Test recording" }));
    await waitFor(() => expect(native.count("start_test_recording")).toBe(1));
    // Only the event turns the button.
    expect(screen.getByRole("button", { name: "Test recording" })).toBeTruthy();
    native.emit("recording-started", { translate: false });
    expect(screen.getByRole("button", { name: "Recording…" })).toHaveProperty("disabled", true);
    native.emit("test-transcription-complete", {});
    expect(screen.getByTestId("heard").textContent).toBe("(empty)");
    expect(screen.getByRole("button", { name: "Test recording" })).toBeTruthy();

    native.emit("recording-started", null);
    expect(screen.queryByTestId("heard")).toBeNull();
    native.emit("transcription-error", "No speech detected");
    expect(screen.getByTestId("test-error").textContent).toBe("No speech detected");

    native.on("start_test_recording", () => {
      throw "recording already in progress";
    });
    fireEvent.click(screen.getByRole("button", { name: "Test recording" }));
    await waitFor(() => expect(screen.getByTestId("test-error").textContent).toBe("recording already in progress"));
  });
});

describe("without a speech model", () => {
  it("says so at the top until a model is loaded, and opens the models", async () => {
    let status = { loaded: false, model: "base.en" };
    native
      .on("get_transcriber_status", () => status)
      .on("plugin:path|resolve_directory", () => "/home/u/.local/share/org.quillory.dictation")
      .on("plugin:path|join", (args) => (args.paths as string[]).join("/"));
    render(<SettingsPage />);
    const notice = await screen.findByTestId("no-model-notice");
    expect(notice.textContent).toContain(
      "Dictation won't work until a speech model is there. Download one, or put its file into the models folder.",
    );
    await waitFor(() => expect(notice.textContent).toContain("/home/u/.local/share/org.quillory.dictation/models"));
    fireEvent.click(within(notice).getByRole("button", { name: "Open Models" }));
    expect(current_section()).toBe("Transcription");
    status = { loaded: true, model: "base.en" };
    native.emit("transcriber-changed");
    await waitFor(() => expect(screen.queryByTestId("no-model-notice")).toBeNull());
  });
});

describe("Ctrl+W", () => {
  it("hides the window, but a capture surface keeps Ctrl+W as a shortcut", async () => {
    render(<SettingsPage />);
    expect(await screen.findByRole("heading", { name: "General", level: 1 })).toBeTruthy();
    fireEvent.keyDown(document.body, { key: "w", ctrlKey: true });
    expect(native.count("plugin:window|hide")).toBe(1);
    fireEvent.keyDown(document.body, { key: "w" });
    fireEvent.keyDown(document.body, { key: "w", ctrlKey: true, shiftKey: true });
    expect(native.count("plugin:window|hide")).toBe(1);

    native.emit("navigate-to-section", "hotkeys");
    fireEvent.click((await screen.findAllByRole("button", { name: "+ Add hotkey" }))[0]);
    const surface = screen.getByTestId("key-capture");
    act(() => surface.focus());
    fireEvent.keyDown(surface, { key: "w", ctrlKey: true });
    expect(native.count("plugin:window|hide")).toBe(1);
    expect(within(screen.getByRole("dialog", { name: "Add hotkey" })).getByRole("img", { name: "Ctrl+W" })).toBeTruthy();
  });
});
