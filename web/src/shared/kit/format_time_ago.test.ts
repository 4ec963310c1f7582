import { describe, expect, it } from "vitest";
import { format_time_ago } from "./format_time_ago";

describe("format_time_ago", () => {
  it.each([
    [0, "just now"],
    [4_999, "just now"],
    [5_000, "5s ago"],
    [59_999, "59s ago"],
    [60_000, "1 min ago"],
    [119_999, "1 min ago"],
    [125_000, "2 min ago"],
    [3_600_000, "60 min ago"],
  ])("%i ms reads %s", (ms, text) => {
    expect(format_time_ago(ms)).toBe(text);
  });
});
