import { describe, expect, it } from "vitest";
import { bar_scales, bar_weights } from "./level";

const round = (values: number[]) => values.map((v) => Math.round(v * 1000) / 1000);

describe("level meter", () => {
  it("weights seven bars from 0.85 at the ends to 1.15 in the centre", () => {
    expect(round(bar_weights(7))).toEqual([0.85, 0.95, 1.05, 1.15, 1.05, 0.95, 0.85]);
    expect(bar_weights(1)).toEqual([1]);
    expect(bar_weights(0)).toEqual([1]);
  });

  it.each([
    [0, [0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1]],
    [0.01, [0.1, 0.1, 0.105, 0.115, 0.105, 0.1, 0.1]],
    [0.25, [0.425, 0.475, 0.525, 0.575, 0.525, 0.475, 0.425]],
    [1, [0.85, 0.95, 1, 1, 1, 0.95, 0.85]],
    [7, [0.85, 0.95, 1, 1, 1, 0.95, 0.85]],
    [-3, [0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1]],
    [Number.NaN, [0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1]],
  ])("level %s gives bar heights %j", (level, expected) => {
    expect(round(bar_scales(level, 7))).toEqual(expected);
  });

  it("fills the centre bar from a level of about 0.756 while the ends stop at 0.85", () => {
    expect(bar_scales(0.755, 7)[3]).toBeLessThan(1);
    expect(bar_scales(0.757, 7)[3]).toBe(1);
    expect(Math.max(...[0.5, 0.9, 1].map((l) => bar_scales(l, 7)[0]))).toBeCloseTo(0.85);
  });
});
