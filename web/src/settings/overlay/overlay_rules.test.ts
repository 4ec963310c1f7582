import { describe, expect, it } from "vitest";
import {
  avatar_refusal,
  file_extension,
  is_linux,
  normalize_color,
  timeout_minutes,
  visibility_for,
  visibility_help,
} from "./overlay_rules";

describe("avatar file checks", () => {
  const unsupported = "Unsupported format. Use: png, jpg, jpeg, webp, gif";
  const too_large = "File too large. Max 5 MB.";
  it.each([
    ["me.png", 10, null],
    ["ME.PNG", 10, null],
    ["photo.final.jpeg", 10, null],
    ["archive.png.bmp", 10, unsupported],
    ["face.bmp", 10, unsupported],
    ["png", 10, null], // no dot: the whole name is the extension
    ["avatar", 10, unsupported],
    ["big.webp", 5_242_880, null],
    ["big.webp", 5_242_881, too_large],
    ["big.bmp", 6 * 1024 * 1024, unsupported], // the format is judged first
  ])("%s of %i bytes → %s", (name, size, refusal) => {
    expect(avatar_refusal(name, size)).toBe(refusal);
  });

  it("lower-cases the extension after the last dot", () => {
    expect(file_extension("a.b.GiF")).toBe("gif");
  });
});

describe("visibility and sleep time-out", () => {
  it.each([
    [{ kind: "background-mode", timeout_secs: 90 }, 2],
    [{ kind: "background-mode", timeout_secs: 30 }, 1],
    [{ kind: "background-mode", timeout_secs: 3600 }, 60],
    [{ kind: "background-mode" }, 5],
    [{ kind: "background-mode", timeout_secs: null }, 5],
    [{ kind: "always-visible" }, 5],
  ] as const)("%j shows the slider at %i", (visibility, minutes) => {
    expect(timeout_minutes(visibility)).toBe(minutes);
  });

  it.each([
    ["background-mode", { kind: "always-visible" }, { kind: "background-mode", timeout_secs: 300 }],
    ["background-mode", { kind: "background-mode", timeout_secs: 720 }, { kind: "background-mode", timeout_secs: 720 }],
    ["headless", { kind: "background-mode", timeout_secs: 720 }, { kind: "headless" }],
    ["on-demand", { kind: "always-visible" }, { kind: "on-demand" }],
  ] as const)("choosing %s from %j sends %j", (kind, current, sent) => {
    expect(visibility_for(kind, current)).toEqual(sent);
  });

  it("falls back to the headless help for an unknown kind", () => {
    expect(visibility_help("something-new")).toBe(visibility_help("headless"));
  });
});

describe("platform and colours", () => {
  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", true],
    ["something LINUX", true],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", false],
  ])("%s is Linux: %s", (ua, linux) => {
    expect(is_linux(ua)).toBe(linux);
  });

  it.each([
    ["#FF00aa", "#ff00aa"],
    ["#123456", "#123456"],
    ["#12345", null],
    ["red", null],
    ["#12345g", null],
  ])("colour %s → %s", (input, out) => {
    expect(normalize_color(input)).toBe(out);
  });
});
