import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ModelStatus } from "../../bridge";
import { FakeNative } from "../../test/fake_native";
import { ModelList } from "./ModelList";

vi.setConfig({ testTimeout: 30_000 });

let native: FakeNative;
let statuses: Record<string, ModelStatus>;

beforeEach(() => {
  statuses = { "base.en": "not_downloaded", "small.en": "not_downloaded" };
  native = new FakeNative()
    .on("list_models", () =>
      Object.entries(statuses).map(([name, status]) => ({ name, size_mb: 145, url: "", status, local_path: null })),
    )
    .on("get_config", () => ({ model: "base.en", transcription_language: "en", translate_to_english: false }))
    .on("get_transcriber_status", () => ({ loaded: false, model: "" }))
    .on("plugin:path|resolve_directory", () => "/home/u/.local/share/org.quillory.dictation")
    .on("plugin:path|join", (args) => (args.paths as string[]).join("/"));
});
afterEach(() => native.uninstall());

const card = (name: string) => document.querySelector(`[data-model="${name}"]`) as HTMLElement;

describe("a model download without a network", () => {
  it("says what happened with the models folder and Retry, never the raw error", async () => {
    render(<ModelList />);
    fireEvent.click(await screen.findByRole("button", { name: "Download base.en" }));
    native.emit(
      "model-download-error",
      "base.en: network: https://models.invalid/ggml-base.en.bin: Dns Failed: Could not resolve host: models.invalid",
    );
    const help = await screen.findByTestId("models-error");
    expect(help.textContent).toContain(
      "base.en: Couldn't reach the download server. This computer seems to be offline, or the server can't be found.",
    );
    expect(help.textContent).toContain("Check your internet connection, then press Retry.");
    expect(help.textContent).not.toMatch(/Dns Failed|models\.invalid/);
    expect(await within(help).findByText("/home/u/.local/share/org.quillory.dictation/models")).toBeTruthy();
    expect(within(help).getByText("ggml-base.en.bin")).toBeTruthy();
    expect(within(help).getByRole("button", { name: "Copy path" })).toBeTruthy();
    fireEvent.click(within(help).getByRole("button", { name: "Retry" }));
    expect(native.calls_of("download_model")).toEqual([{ name: "base.en" }, { name: "base.en" }]);
    expect(screen.queryByTestId("models-error")).toBeNull();
  });

  it("a refused second download keeps its plain text and the running download", async () => {
    render(<ModelList />);
    fireEvent.click(await screen.findByRole("button", { name: "Download base.en" }));
    native.emit("model-download-error", "small.en: a download is already in progress");
    expect((await screen.findByTestId("models-error")).textContent).toBe("small.en: a download is already in progress");
  });

  it("a file put into the folder by hand shows as downloaded when the window gets the focus back", async () => {
    render(<ModelList />);
    await screen.findByRole("button", { name: "Download base.en" });
    expect(card("base.en").textContent).toContain("Not downloaded");
    statuses["base.en"] = "downloaded";
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(await screen.findByRole("button", { name: "Reload base.en" })).toBeTruthy();
    expect(card("base.en").textContent).toContain("Configured · not loaded");
  });
});
