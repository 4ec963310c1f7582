import { describe, expect, it } from "vitest";
import {
  banner_action,
  banner_title,
  initial_update_state,
  shows_progress_bar,
  update_reducer,
  type UpdateAction,
  type UpdateState,
} from "./update_state";

const info = { version: "1.2.0", body: "Fixes", date: "2026-01-01 10:00:00 +00:00" };

function after(...actions: UpdateAction[]): UpdateState {
  return actions.reduce(update_reducer, initial_update_state);
}

describe("update strip", () => {
  it.each<[string, UpdateAction[], string, string, boolean]>([
    ["found", [{ type: "available", info }], "Update v1.2.0 — preparing…", "downloading", false],
    [
      "unknown size",
      [{ type: "available", info }, { type: "progress", progress: { downloaded: 0, total: 0 } }],
      "Downloading v1.2.0…",
      "downloading",
      true,
    ],
    [
      "half",
      [{ type: "available", info }, { type: "progress", progress: { downloaded: 512, total: 1024 } }],
      "Downloading v1.2.0 — 50%",
      "downloading",
      true,
    ],
    [
      "halves round up",
      [{ type: "available", info }, { type: "progress", progress: { downloaded: 1, total: 200 } }],
      "Downloading v1.2.0 — 1%",
      "downloading",
      true,
    ],
    [
      "ready",
      [{ type: "available", info }, { type: "progress", progress: { downloaded: 9, total: 10 } }, { type: "ready" }],
      "Update ready — v1.2.0",
      "restart",
      false,
    ],
    ["ready at load", [{ type: "pending", info, ready: true }], "Update ready — v1.2.0", "restart", false],
    [
      "failed after progress",
      [
        { type: "available", info },
        { type: "progress", progress: { downloaded: 5, total: 10 } },
        { type: "error", payload: "network: timed out" },
      ],
      "Update download failed",
      "retry",
      false,
    ],
    [
      "retry",
      [{ type: "available", info }, { type: "error", payload: "x" }, { type: "retry" }],
      "Update v1.2.0 — preparing…",
      "downloading",
      false,
    ],
    [
      "error wins over ready",
      [{ type: "pending", info, ready: true }, { type: "error", payload: "disk full" }],
      "Update download failed",
      "restart",
      false,
    ],
  ])("%s", (_name, actions, title, action, bar) => {
    const state = after(...actions);
    expect(banner_title(state, state.pending!.version)).toBe(title);
    expect(banner_action(state)).toBe(action);
    expect(shows_progress_bar(state)).toBe(bar);
  });

  it("keeps the error text of any payload and clears it on a new release", () => {
    expect(after({ type: "available", info }, { type: "error", payload: { code: 5 } }).error).toBe('{"code":5}');
    expect(after({ type: "error", payload: "x" }, { type: "available", info }).error).toBeNull();
  });
});
