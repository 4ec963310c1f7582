import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeNative } from "../test/fake_native";
import { OnboardingPage } from "./OnboardingPage";

vi.setConfig({ testTimeout: 30_000 });

let native: FakeNative;
type Status = "bundled" | "downloaded" | "not_downloaded";
let models: Record<string, Status>;
let loaded: string | null;

const catalogue = () =>
  Object.entries(models).map(([name, status]) => ({ name, size_mb: 142, url: "", status, local_path: null }));

beforeEach(() => {
  models = { "base.en": "bundled", base: "not_downloaded" };
  loaded = null;
  native = new FakeNative()
    .on("plugin:app|version", () => "0.1.15")
    .on("list_models", catalogue)
    .on("get_transcriber_status", () => ({ loaded: loaded !== null, model: loaded ?? "base.en" }));
});
afterEach(() => native.uninstall());

const primary = () => screen.getByRole("button", { name: /^(Continue|Finish)$/ }) as HTMLButtonElement;
const go_on = () => fireEvent.click(primary());
const pill_text = () => screen.getByRole("status", { name: /^Model status:/ }).textContent;

async function to_language_step() {
  render(<OnboardingPage />);
  await screen.findByText("Talk to your computer.");
  go_on();
  await screen.findByText("Pick your language.");
}

describe("frame", () => {
  it("counts steps in header and footer and reads Continue until the last step", async () => {
    render(<OnboardingPage />);
    expect(await screen.findByText("v0.1.15")).toBeTruthy();
    expect(screen.getByText(/QY · 01 \/ 05/)).toBeTruthy();
    expect(screen.getByText(/WELCOME/)).toBeTruthy();
    expect(screen.getByText("STEP 1 OF 5")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Back" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Skip" })).toBeNull();
    expect(document.activeElement).toBe(primary());
    expect(primary().textContent).toBe("Continue");
  });

  it("Enter continues, also from another button, but not from an input; Escape goes back", async () => {
    render(<OnboardingPage />);
    await screen.findByText("Talk to your computer.");
    fireEvent.keyDown(window, { key: "Enter" });
    await screen.findByText("Pick your language.");
    expect(native.calls_of("set_transcription_language")).toEqual([{ code: "en" }]);
    fireEvent.keyDown(screen.getByRole("button", { name: "Back" }), { key: "Enter" });
    await screen.findByText("Speech engine.");
    fireEvent.keyDown(window, { key: "Escape" });
    await screen.findByText("Pick your language.");
    // Back resets the step to English and says so again.
    expect(native.calls_of("set_transcription_language")).toEqual([{ code: "en" }, { code: "en" }]);
    const input = document.createElement("input");
    document.body.append(input);
    fireEvent.keyDown(input, { key: "Enter" });
    input.remove();
    expect(screen.getByText("Pick your language.")).toBeTruthy();
  });
});

describe("language step", () => {
  it.each([
    ["bundled", "We'll set up Quillory with the bundled English-only model — fastest path, no extra download needed beyond the standard ~142 MB."],
    ["downloaded", "We'll set up Quillory with the English-only base model already on this computer — fastest path, no download needed."],
    ["not_downloaded", "We'll download the English-only base model (~142 MB) on the next step — the fastest path for English."],
  ] as const)("with base.en %s says what the next step will do, with the catalogue's size", async (status, text) => {
    models["base.en"] = status;
    await to_language_step();
    await waitFor(() => expect(screen.getByTestId("english-plan").textContent).toBe(text));
    go_on();
    await screen.findByText("Speech engine.");
    await waitFor(() => expect(screen.getByText(/^~142 MB · /)).toBeTruthy());
  });

  it("sends English on entry, the preset on Another language and every drop-down change", async () => {
    await to_language_step();
    expect(document.activeElement?.textContent).toBe("English");
    fireEvent.click(screen.getByRole("radio", { name: "Another language" }));
    const select = (await screen.findByLabelText("Dictation language")) as HTMLSelectElement;
    expect(select.options[0].textContent).toBe("Spanish");
    expect([...select.options].some((o) => o.value === "en")).toBe(false);
    fireEvent.change(select, { target: { value: "de" } });
    // Enter in the drop-down acts as Continue.
    fireEvent.keyDown(select, { key: "Enter" });
    await screen.findByText("Speech engine.");
    expect(native.calls_of("set_transcription_language").map((a) => a.code)).toEqual(["en", "es", "de"]);
    expect(screen.getByTestId("model-name").textContent).toBe("base");
    expect(screen.getByText(/supports ~99 languages/)).toBeTruthy();
  });

  it("a failing language command still moves on", async () => {
    native.on("set_transcription_language", () => {
      throw "disk full";
    });
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await to_language_step();
    fireEvent.click(screen.getByRole("radio", { name: "Another language" }));
    await waitFor(() => expect(error).toHaveBeenCalledWith(expect.stringContaining("set_transcription_language failed"), "disk full"));
    go_on();
    await screen.findByText("Speech engine.");
    expect(screen.getByTestId("model-name").textContent).toBe("base");
  });
});

describe("model step", () => {
  it("downloads a missing model with progress, loads it and frees Continue", async () => {
    models["base.en"] = "not_downloaded";
    native.on("set_active_model", ({ name }) => {
      loaded = name as string;
    });
    await to_language_step();
    go_on();
    await waitFor(() => expect(native.calls_of("download_model")).toEqual([{ name: "base.en" }]));
    expect(primary().disabled).toBe(true);
    native.emit("model-download-progress", { name: "base", downloaded: 999, total: 1000 });
    expect(pill_text()).toBe("Downloading…");
    native.emit("model-download-progress", { name: "base.en", downloaded: 13_107_200, total: 26_214_400 });
    expect(pill_text()).toBe("Downloading 50%");
    expect(screen.getByText("12.5 MB / 25.0 MB")).toBeTruthy();
    models["base.en"] = "downloaded";
    native.emit("model-download-complete", { name: "base.en", path: "/m/ggml-base.en.bin" });
    await waitFor(() => expect(pill_text()).toBe("Ready"));
    expect(native.calls_of("set_active_model")).toEqual([{ name: "base.en" }]);
    expect(primary().disabled).toBe(false);
  });

  it("the shipped model missing on disk fails to load, and Retry downloads it", async () => {
    native.on("set_active_model", () => {
      throw "model 'base.en' is not downloaded";
    });
    await to_language_step();
    go_on();
    await waitFor(() => expect(pill_text()).toBe("Download failed"));
    expect(screen.getByText("model 'base.en' is not downloaded")).toBeTruthy();
    expect(primary().disabled).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(native.calls_of("download_model")).toEqual([{ name: "base.en" }]));
    expect(screen.queryByText("model 'base.en' is not downloaded")).toBeNull();
    expect(primary().disabled).toBe(true);
  });

  it("a retried download resumes its progress where the cut one stopped", async () => {
    models["base.en"] = "not_downloaded";
    await to_language_step();
    go_on();
    await waitFor(() => expect(native.count("download_model")).toBe(1));
    native.emit("model-download-progress", { name: "base.en", downloaded: 15_728_640, total: 26_214_400 });
    native.emit("model-download-error", "base.en: io: connection closed before the end of the response body");
    await waitFor(() => expect(pill_text()).toBe("Download failed"));
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(native.count("download_model")).toBe(2));
    // The native side counts the bytes the partial file already holds.
    native.emit("model-download-progress", { name: "base.en", downloaded: 15_728_640, total: 26_214_400 });
    expect(pill_text()).toBe("Downloading 60%");
    expect(screen.getByText("15.0 MB / 25.0 MB")).toBeTruthy();
  });

  it("a download already running is followed, never shown as an error; other errors are", async () => {
    models["base.en"] = "not_downloaded";
    native.on("download_model", () => {
      throw "a download is Already In Progress";
    });
    await to_language_step();
    go_on();
    await waitFor(() => expect(native.count("download_model")).toBe(1));
    await act(async () => undefined);
    expect(pill_text()).toBe("Downloading…");
    native.emit("model-download-error", "base.en: download already in progress");
    expect(pill_text()).toBe("Downloading…");
    native.emit("model-download-error", "base: network: refused");
    expect(pill_text()).toBe("Downloading…");
    native.emit("model-download-error", "base.en: network: connection refused");
    await waitFor(() => expect(pill_text()).toBe("Download failed"));
    expect(screen.getByText("The model download failed.")).toBeTruthy();
    expect(screen.getByText("network: connection refused")).toBeTruthy();
  });
});

describe("activate and real world", () => {
  async function to_activate() {
    loaded = "base.en";
    await to_language_step();
    go_on();
    await waitFor(() => expect(pill_text()).toBe("Ready"));
    go_on();
    await screen.findByText("Activate Quillory.");
  }

  it("counts no hotkey before Activate and follows the three exercises in order", async () => {
    await to_activate();
    expect(document.activeElement?.textContent).toBe("Activate Quillory");
    expect(screen.getByRole("button", { name: "Skip" })).toBeTruthy();
    native.emit("onboarding-hotkey-detected");
    fireEvent.click(screen.getByRole("button", { name: "Activate Quillory" }));
    await screen.findByText("Try it now");
    expect(native.count("activate_overlay_from_onboarding")).toBe(1);
    expect(screen.getByText("WAITING")).toBeTruthy();
    native.emit("onboarding-hotkey-detected");
    expect(screen.getByText("✓ DETECTED")).toBeTruthy();
    expect(screen.getByText("Speak normally.")).toBeTruthy();
    const now = vi.spyOn(performance, "now");
    now.mockReturnValue(10_000);
    native.emit("audio-level", 0.5);
    expect(screen.getByText("Listening…")).toBeTruthy();
    now.mockReturnValue(11_001);
    native.emit("audio-level", 0.5);
    expect(screen.getByText("Looks great. ✓")).toBeTruthy();
    now.mockRestore();
    expect(primary().disabled).toBe(true);
    native.emit("transcription-complete", { text: "hello" });
    expect(screen.getByText("Recording stopped. ✓")).toBeTruthy();
    expect(primary().disabled).toBe(false);
    expect(screen.queryByRole("button", { name: "Skip" })).toBeNull();
    // The practice dictation's words are still being typed: the focus stays in the practice field.
    await act(async () => undefined);
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Practice field" }));
  });

  it("a dictation started with the keyboard on Continue is typed into the practice field", async () => {
    await to_activate();
    fireEvent.click(screen.getByRole("button", { name: "Activate Quillory" }));
    await screen.findByText("Try it now");
    fireEvent.click(screen.getByRole("button", { name: "Skip" }));
    primary().focus();
    native.emit("recording-started", null);
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Practice field" }));
    // Enter and Space typed there are text, not Continue.
    fireEvent.keyDown(document.activeElement as Element, { key: "Enter" });
    expect(screen.getByText("Try it now")).toBeTruthy();
  });

  it("names the configured hotkey in the exercises and in the real-world step", async () => {
    native.on("get_config", () => ({ hotkeys: [{ name: "primary", binding: "Ctrl+Alt+D", mode: "normal" }] }));
    await to_activate();
    fireEvent.click(screen.getByRole("button", { name: "Activate Quillory" }));
    await screen.findByText("Try it now");
    const keys = await screen.findByRole("img", { name: "Ctrl+Alt+D" });
    expect([...keys.querySelectorAll(".kit-keycap")].map((k) => k.textContent)).toEqual(["Ctrl", "Alt", "D"]);
    native.emit("onboarding-hotkey-detected");
    const now = vi.spyOn(performance, "now");
    now.mockReturnValue(10_000);
    native.emit("audio-level", 0.5);
    now.mockReturnValue(11_001);
    native.emit("audio-level", 0.5);
    now.mockRestore();
    expect(screen.getByText("Press Ctrl+Alt+D to finish recording.")).toBeTruthy();
    expect(screen.queryByText(/Ctrl\+\./)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Skip" }));
    go_on();
    await screen.findByText("Try it for real.");
    await waitFor(() => expect(screen.getAllByRole("img", { name: "Ctrl+Alt+D" })).toHaveLength(2));
  });

  it("without a loaded model the exercises say so and lead back to the model step; Skip stays", async () => {
    await to_activate();
    loaded = null;
    fireEvent.click(screen.getByRole("button", { name: "Activate Quillory" }));
    await screen.findByText("Try it now");
    expect(await screen.findByText(/No speech model is loaded/)).toBeTruthy();
    expect(screen.getByText("ggml-base.en.bin")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Skip" })).toBeTruthy();
    // A model loaded meanwhile (the file put into the folder) takes the notice away.
    loaded = "base.en";
    native.emit("transcriber-changed");
    await waitFor(() => expect(screen.queryByText(/No speech model is loaded/)).toBeNull());
    loaded = null;
    native.emit("transcriber-changed");
    fireEvent.click(await screen.findByRole("button", { name: "Back to the model step" }));
    await screen.findByText("Speech engine.");
  });

  it("a failed activation enables the button again", async () => {
    native.on("activate_overlay_from_onboarding", () => {
      throw "no display";
    });
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await to_activate();
    fireEvent.click(screen.getByRole("button", { name: "Activate Quillory" }));
    await waitFor(() => expect(error).toHaveBeenCalledWith("[onboarding] activate_overlay failed:", "no display"));
    expect((screen.getByRole("button", { name: "Activate Quillory" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("Skip, text-injected, then Finish opens settings and closes even when settings fails", async () => {
    native.on("open_settings_window", () => {
      throw "no window";
    });
    await to_activate();
    fireEvent.click(screen.getByRole("button", { name: "Skip" }));
    go_on();
    await screen.findByText("Try it for real.");
    expect(primary().textContent).toBe("Finish");
    expect(primary().disabled).toBe(true);
    native.emit("text-injected", "hello world");
    expect(screen.getByText("✓ Words injected.")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Enter" });
    await waitFor(() => expect(native.count("close_onboarding")).toBe(1));
    expect(native.count("open_settings_window")).toBe(1);
  });
});
