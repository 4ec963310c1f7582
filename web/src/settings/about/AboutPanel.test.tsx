import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeNative } from "../../test/fake_native";
import { SaveStateProvider } from "../../shared/kit/SaveStateProvider";
import { ToastProvider } from "../../shared/kit/ToastProvider";
import { AboutPanel, NIX_UPGRADE_COMMAND } from "./AboutPanel";

vi.setConfig({ testTimeout: 30_000 });

let native: FakeNative;
const info = { version: "0.2.0", body: "Line one\nLine two", date: "2026-12-01" };

function mount() {
  render(
    <ToastProvider>
      <SaveStateProvider>
        <AboutPanel />
      </SaveStateProvider>
    </ToastProvider>,
  );
}
const status = () => screen.getByTestId("update-status").textContent;

beforeEach(() => {
  native = new FakeNative()
    .on("plugin:app|version", () => "0.1.15")
    .on("is_nix_install", () => false)
    .on("feedback_metadata", () => ({ version: "0.1.15", os: "linux x86_64", machine_id_prefix: "a1b2c3d4…" }));
});
afterEach(() => native.uninstall());

describe("about panel: updates", () => {
  it("shows the version; a check finds an update, the events lead to Restart now and the restart", async () => {
    native.on("check_for_updates", () => info);
    mount();
    await waitFor(() => expect(screen.getByTestId("about-version").textContent).toBe("v0.1.15"));
    expect(status()).toBe("Check for new releases.");
    fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    await waitFor(() => expect(status()).toBe("Version 0.2.0 is available — preparing download."));
    expect(native.calls_of("check_for_updates")).toEqual([{}]);
    native.emit("update-download-progress", { downloaded: 256, total: 1024 });
    expect(status()).toBe("Downloading v0.2.0 — 25%");
    expect(screen.getByRole("progressbar", { name: "Update download" }).getAttribute("aria-valuenow")).toBe("25");
    expect(screen.getByText("downloading…")).toBeTruthy();
    native.emit("update-ready");
    expect(status()).toBe("Version 0.2.0 is downloaded and ready.");
    expect(screen.queryByRole("progressbar")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Restart now" }));
    const dialog = screen.getByRole("dialog", { name: "Update to v0.2.0" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Update now" }));
    await waitFor(() => expect(native.calls_of("restart_for_update")).toEqual([{}]));
  });

  it("a null answer after an update was known returns to up to date; a failure says why", async () => {
    let answer: unknown = null;
    native.on("check_for_updates", () => {
      if (answer === "fail") throw "no release was found on the update server (404 Not Found)";
      return answer;
    });
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    mount();
    native.emit("update-available", info);
    await waitFor(() => expect(status()).toBe("Version 0.2.0 is available — preparing download."));
    fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    await waitFor(() => expect(status()).toBe("You're on the latest version."));
    answer = "fail";
    fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    await waitFor(() =>
      expect(status()).toBe("Couldn't check for updates: no release was found on the update server (404 Not Found)."),
    );
    expect(logged).toHaveBeenCalledWith("update check failed", "no release was found on the update server (404 Not Found)");
  });

  it("a download error offers Retry, which checks again", async () => {
    native.on("get_pending_update", () => ({ info, ready: false }));
    native.on("check_for_updates", () => info);
    mount();
    await waitFor(() => expect(status()).toBe("Version 0.2.0 is available — preparing download."));
    expect(screen.getByText(/Line one\s+Line two/)).toBeTruthy();
    native.emit("update-download-error", "signature: verification failed");
    expect(status()).toBe("Download failed: signature: verification failed.");
    expect(screen.queryByText(/Line one/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(status()).toBe("Version 0.2.0 is available — preparing download."));
    expect(native.count("check_for_updates")).toBe(1);
  });

  it("a Nix store install shows the Nix card, never the update card, and Copy copies the command", async () => {
    native.on("is_nix_install", () => true);
    const write = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText: write }, configurable: true });
    mount();
    await screen.findByText(NIX_UPGRADE_COMMAND);
    expect(screen.queryByTestId("update-status")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    await screen.findByRole("button", { name: "Copied" });
    expect(write).toHaveBeenCalledWith("nix profile upgrade quillory --refresh");
    expect(screen.getByRole("link", { name: "NixOS install docs" }).getAttribute("target")).toBe("_blank");
  });
});

describe("feedback dialog", () => {
  const open = async () => {
    mount();
    fireEvent.click(await screen.findByRole("button", { name: "Send feedback" }));
    return screen.getByRole("dialog", { name: "Send feedback" });
  };
  const area = (dialog: HTMLElement) => within(dialog).getByRole("textbox", { name: "Your feedback" }) as HTMLTextAreaElement;
  const send_button = (dialog: HTMLElement) =>
    within(dialog).getByRole("button", { name: /^(Send feedback|Sending…)$/ }) as HTMLButtonElement;

  it.each<[string, string, boolean, boolean]>([
    ["blank", "", false, false],
    ["white space only", "   \n  ", false, false],
    ["4000 characters", "b".repeat(4000), false, true],
    ["4001 characters", "b".repeat(4001), true, false],
  ])("validation: %s", async (_name, text, over, enabled) => {
    const dialog = await open();
    fireEvent.change(area(dialog), { target: { value: text } });
    expect(send_button(dialog).disabled).toBe(!enabled);
    expect(within(dialog).queryByText("Too long — please trim.") !== null).toBe(over);
    const count = within(dialog).getByTestId("feedback-count");
    expect(count.textContent).toBe(`${text.length} / 4000`);
    expect(count.className.includes("text-error")).toBe(over);
    expect(area(dialog).maxLength).toBe(4200);
  });

  it("sends the trimmed text and the locale, then shows the sent view; closing forgets the text", async () => {
    let finish: (v: unknown) => void = () => undefined;
    native.on("submit_feedback", () => new Promise((resolve) => (finish = resolve)));
    const dialog = await open();
    await waitFor(() => expect(within(dialog).getByTestId("feedback-meta").textContent).toContain("a1b2c3d4…"));
    fireEvent.change(area(dialog), { target: { value: "  The hotkey dies.\n" } });
    fireEvent.click(send_button(dialog));
    await waitFor(() => expect(send_button(dialog).textContent).toBe("Sending…"));
    expect(native.calls_of("submit_feedback")).toEqual([{ body: "The hotkey dies.", locale: navigator.language }]);
    // While sending, nothing closes the dialog.
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.click(dialog);
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(screen.getByRole("dialog", { name: "Send feedback" })).toBeTruthy();
    await act(async () => finish(null));
    await screen.findByText("Thanks — sent.");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    const again = await (async () => {
      fireEvent.click(screen.getByRole("button", { name: "Send feedback" }));
      return screen.getByRole("dialog", { name: "Send feedback" });
    })();
    expect(area(again).value).toBe("");
    expect(native.count("feedback_metadata")).toBe(2);
  });

  // The bridge turns every failure into text, so only text failures reach the dialog.
  it.each<[string, unknown, string]>([
    ["a text error shows unchanged", "feedback rejected: 429 — try again in 2 min", "feedback rejected: 429 — try again in 2 min"],
  ])("%s; the text stays", async (_name, failure, shown) => {
    native.on("submit_feedback", () => Promise.reject(failure));
    const dialog = await open();
    fireEvent.change(area(dialog), { target: { value: "Bug" } });
    fireEvent.click(send_button(dialog));
    await waitFor(() => expect(within(dialog).getByRole("alert").textContent).toBe(shown));
    expect(area(dialog).value).toBe("Bug");
    expect(send_button(dialog).disabled).toBe(false);
  });

  it("metadata that fails to load keeps showing loading…", async () => {
    native.on("feedback_metadata", () => {
      throw "state not managed";
    });
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const dialog = await open();
    await waitFor(() => expect(logged).toHaveBeenCalledWith("[feedback] metadata load failed", "state not managed"));
    expect(within(dialog).getByText("loading…")).toBeTruthy();
  });
});
