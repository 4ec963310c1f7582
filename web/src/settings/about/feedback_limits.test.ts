import { describe, expect, it } from "vitest";
import { check_feedback } from "./feedback_limits";

describe("check_feedback", () => {
  it.each<[string, string, boolean, boolean]>([
    ["empty", "", false, false],
    ["spaces and line breaks only", "  \n\t \n ", false, false],
    ["one character", "x", false, true],
    ["exactly 4000 characters", "a".repeat(4000), false, true],
    ["4001 characters", "a".repeat(4001), true, false],
    ["4000 with surrounding spaces counted untrimmed", ` ${"a".repeat(3999)} `, true, false],
    ["2000 emoji are 4000 UTF-16 units", "😀".repeat(2000), false, true],
    ["4000 UTF-16 units of emoji and one more", "😀".repeat(2000) + "é", true, false],
  ])("%s", (_name, text, over, can_send) => {
    expect(check_feedback(text)).toEqual({ over, can_send });
  });
});
