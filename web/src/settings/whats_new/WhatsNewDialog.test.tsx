import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeNative } from "../../test/fake_native";
import { SettingsPage } from "../SettingsPage";
import { render_note_inline } from "./render_note_inline";
import { LAST_SEEN_KEY, whats_new_at_load } from "./whats_new_trigger";
import { WhatsNewDialog } from "./WhatsNewDialog";

vi.setConfig({ testTimeout: 30_000 });

describe("whats_new_at_load", () => {
  const notes = "## [2.0] — 2026-01-01\n### Added\n- x\n## [1.0] — 2025-01-01\n";
  it.each<[string, string, string | null, { version: string; notes: string } | null]>([
    ["no version (the query failed)", "", null, null],
    ["already seen", "2.0", "2.0", null],
    ["never seen, notes present", "2.0", null, { version: "2.0", notes: "### Added\n- x" }],
    ["seen an older version", "2.0", "1.0", { version: "2.0", notes: "### Added\n- x" }],
    ["a version without notes", "1.0", null, null],
    ["a version not in the notes", "3.0", "2.0", null],
  ])("%s", (_name, version, last_seen, expected) => {
    expect(whats_new_at_load(version, last_seen, notes)).toEqual(expected);
  });

  it("the embedded notes open the dialog for 0.1.15", () => {
    expect(whats_new_at_load("0.1.15", null)?.notes).toMatch(/^### Fixed\r\n/);
  });
});

describe("render_note_inline", () => {
  it("draws bold and code spans and shows markup as text", () => {
    const { container } = render(<p>{render_note_inline('**Lead** <img src=x onerror="window.__x=1"> `cfg` <b>b</b>')}</p>);
    const p = container.querySelector("p")!;
    expect(p.querySelector("strong")!.textContent).toBe("Lead");
    expect(p.querySelector("code")!.textContent).toBe("cfg");
    expect(p.querySelectorAll("img, b").length).toBe(0);
    expect(p.textContent).toBe('Lead <img src=x onerror="window.__x=1"> cfg <b>b</b>');
  });
});

describe("WhatsNewDialog", () => {
  it("without groups says there are no notes; Got it closes", () => {
    const close = vi.fn();
    render(<WhatsNewDialog open version="1.2.3" notes="just a line" onClose={close} />);
    const dialog = screen.getByRole("dialog", { name: "What's new in v1.2.3" });
    expect(within(dialog).getByText("No release notes available for this version.")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Got it" }));
    expect(close).toHaveBeenCalledTimes(1);
  });
});

describe("the What's-new trigger at load", () => {
  let native: FakeNative;
  beforeEach(() => {
    window.localStorage.clear();
    native = new FakeNative().on("plugin:app|version", () => "0.1.15").on("get_config", () => ({ output: { target: "both" } }));
  });
  afterEach(() => native.uninstall());

  it("opens once for a new version, and Escape stores the version", async () => {
    render(<SettingsPage />);
    const dialog = await screen.findByRole("dialog", { name: "What's new in v0.1.15" });
    expect(within(dialog).getByRole("region", { name: "Fixed" })).toBeTruthy();
    expect(within(dialog).getByRole("region", { name: "Changed" })).toBeTruthy();
    expect(window.localStorage.getItem(LAST_SEEN_KEY)).toBeNull();
    // The dialog's key handling is set up after it first draws; the focus moving in shows it is.
    await waitFor(() => expect(dialog.contains(document.activeElement)).toBe(true));
    fireEvent.keyDown(document, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(window.localStorage.getItem(LAST_SEEN_KEY)).toBe("0.1.15");
  });

  it.each<[string, string | null, string | null]>([
    ["the stored version equals the running one", "0.1.15", "0.1.15"],
    ["the running version has no notes", "9.0.0", null],
    ["the version query fails", null, null],
  ])("no dialog when %s", async (_name, running, stored) => {
    if (running === null) {
      native.on("plugin:app|version", () => {
        throw "no version";
      });
    } else {
      native.on("plugin:app|version", () => running);
    }
    if (stored !== null) window.localStorage.setItem(LAST_SEEN_KEY, stored);
    render(<SettingsPage />);
    await waitFor(() => expect(native.count("plugin:app|version")).toBeGreaterThan(0));
    await act(() => new Promise((r) => setTimeout(r, 100)));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(window.localStorage.getItem(LAST_SEEN_KEY)).toBe(stored);
  });
});
