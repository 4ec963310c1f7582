import { describe, expect, it } from "vitest";
import type { Monitor } from "../bridge";
import { is_click, is_drag, monitor_key, snap_position } from "./geometry";

const monitor = (x: number, y: number, width: number, height: number, name: string | null = null): Monitor => ({
  name,
  position: { x, y },
  size: { width, height },
  scaleFactor: 1,
});

describe("click and drag thresholds", () => {
  it.each([
    [4, 0, false],
    [0, -4, false],
    [3, 3, true],
    [5, 0, true],
    [2.8, 2.8, false],
  ])("a move of (%s, %s) is a drag: %s", (dx, dy, expected) => {
    expect(is_drag(dx, dy)).toBe(expected);
  });

  it.each([
    [0, true],
    [249.9, true],
    [250, false],
    [400, false],
  ])("a release after %s ms is a click: %s", (ms, expected) => {
    expect(is_click(ms)).toBe(expected);
  });
});

describe("edge snap", () => {
  const screen = monitor(0, 0, 1920, 1080);
  it.each([
    ["10 px beyond the left edge", { x: -10, y: 500 }, { x: 16, y: 500 }],
    ["15 px inside the left edge", { x: 15, y: 500 }, { x: 16, y: 500 }],
    ["16 px inside the left edge stays", { x: 16, y: 500 }, { x: 16, y: 500 }],
    ["near the right edge", { x: 1920 - 200 - 3, y: 500 }, { x: 1920 - 200 - 16, y: 500 }],
    ["near the top", { x: 500, y: 5 }, { x: 500, y: 16 }],
    ["near the bottom", { x: 500, y: 1080 - 56 + 2 }, { x: 500, y: 1080 - 56 - 16 }],
    ["in the middle", { x: 800, y: 400 }, { x: 800, y: 400 }],
  ])("%s", (_, at, expected) => {
    expect(snap_position({ ...at, width: 200, height: 56 }, screen)).toEqual(expected);
  });

  it("snaps against a second monitor's own rectangle", () => {
    expect(snap_position({ x: 1925, y: 100, width: 200, height: 56 }, monitor(1920, 0, 1280, 1024))).toEqual({
      x: 1936,
      y: 100,
    });
  });

  it("lets the right edge win for a window wider than the monitor minus 32 px", () => {
    const narrow = monitor(0, 0, 220, 800);
    expect(snap_position({ x: 5, y: 300, width: 200, height: 56 }, narrow)).toEqual({ x: 220 - 200 - 16, y: 300 });
  });
});

describe("monitor key", () => {
  const a = monitor(0, 0, 1920, 1080);
  const b = monitor(1920, 0, 1280, 1024);
  it("is the monitor's name when it has one", () => {
    expect(monitor_key(monitor(0, 0, 10, 10, "HDMI-1"), [a, b])).toBe("HDMI-1");
  });
  it("is idx- and the index of the first monitor at the same position", () => {
    expect(monitor_key(monitor(1920, 0, 800, 600), [a, b])).toBe("idx-1");
    expect(monitor_key(a, [a, b, monitor(0, 0, 5, 5)])).toBe("idx-0");
  });
  it("is idx--1 when no listed monitor stands there", () => {
    expect(monitor_key(monitor(5000, 0, 10, 10), [a, b])).toBe("idx--1");
  });
});
