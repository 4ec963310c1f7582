import { describe, expect, it } from "vitest";
import {
  initial_update_card,
  update_card_action,
  update_card_reducer,
  update_status_text,
  type UpdateCardAction,
  type UpdateCardState,
} from "./update_card";
import { shows_progress_bar } from "../frame/update_state";

const info = { version: "0.2.0", body: "Notes", date: "2026-12-01" };
const run = (...actions: UpdateCardAction[]): UpdateCardState =>
  actions.reduce(update_card_reducer, initial_update_card);

describe("update card", () => {
  it.each<[string, UpdateCardAction[], string, string, boolean]>([
    ["nothing known", [], "Check for new releases.", "check", false],
    ["a check answering null", [{ type: "check-start" }, { type: "check-none" }], "You're on the latest version.", "check", false],
    ["a failed check without words", [{ type: "check-start" }, { type: "check-failed", error: "" }], "Couldn't reach the update server.", "check", false],
    ["a failed download known at load", [{ type: "pending", info, ready: false, error: "the update server did not answer in time" }], "Download failed: the update server did not answer in time.", "retry", false],
    ["an update found", [{ type: "available", info }], "Version 0.2.0 is available — preparing download.", "check", false],
    ["progress of unknown size", [{ type: "available", info }, { type: "progress", progress: { downloaded: 0, total: 0 } }], "Downloading v0.2.0…", "downloading", true],
    ["half downloaded", [{ type: "available", info }, { type: "progress", progress: { downloaded: 512, total: 1024 } }], "Downloading v0.2.0 — 50%", "downloading", true],
    ["a half percent rounds up", [{ type: "available", info }, { type: "progress", progress: { downloaded: 5, total: 1000 } }], "Downloading v0.2.0 — 1%", "downloading", true],
    ["ready", [{ type: "available", info }, { type: "progress", progress: { downloaded: 1, total: 2 } }, { type: "ready" }], "Version 0.2.0 is downloaded and ready.", "restart", false],
    ["ready from the pending answer", [{ type: "pending", info, ready: true }], "Version 0.2.0 is downloaded and ready.", "restart", false],
    ["a download error after progress", [{ type: "available", info }, { type: "progress", progress: { downloaded: 1, total: 2 } }, { type: "error", payload: "signature: bad" }], "Download failed: signature: bad.", "retry", false],
    ["retry clears the error", [{ type: "available", info }, { type: "error", payload: "x" }, { type: "check-start" }], "Version 0.2.0 is available — preparing download.", "check", false],
    ["null after an earlier update-available", [{ type: "available", info }, { type: "check-start" }, { type: "check-none" }], "You're on the latest version.", "check", false],
    ["update-available after a failed check", [{ type: "check-start" }, { type: "check-failed", error: "x" }, { type: "available", info }], "Version 0.2.0 is available — preparing download.", "check", false],
  ])("%s", (_name, actions, status, action, bar) => {
    const state = run(...actions);
    expect(update_status_text(state)).toBe(status);
    expect(update_card_action(state)).toBe(action);
    expect(shows_progress_bar(state)).toBe(bar);
  });

  // The manual check's failures, in the native side's words: each says what the user can do.
  it.each<[string, string]>([
    ["updates are not configured in this build", "Couldn't check for updates: updates are not configured in this build."],
    [
      "Quillory is installed in /usr/bin, which this user cannot change (installed by the system's package manager?). Update Quillory through your package manager.",
      "Couldn't check for updates: Quillory is installed in /usr/bin, which this user cannot change (installed by the system's package manager?). Update Quillory through your package manager.",
    ],
    ["no release was found on the update server (404 Not Found)", "Couldn't check for updates: no release was found on the update server (404 Not Found)."],
    ["the update server did not answer in time", "Couldn't check for updates: the update server did not answer in time."],
    [
      "could not reach the update server; check the network connection (Could not resolve host: updates.quillory.invalid)",
      "Couldn't check for updates: could not reach the update server; check the network connection (Could not resolve host: updates.quillory.invalid).",
    ],
  ])("a check failing with %j", (error, status) => {
    expect(update_status_text(run({ type: "check-start" }, { type: "check-failed", error }))).toBe(status);
  });

  it("checking shows while the check runs and ends with its answer", () => {
    expect(run({ type: "check-start" }).checking).toBe(true);
    expect(run({ type: "check-start" }, { type: "check-found", info }).checking).toBe(false);
  });
});
