import { renderHook } from "@testing-library/react";
import { StrictMode } from "react";
import { describe, expect, it } from "vitest";
import { useAlive } from "./use_alive";

describe("useAlive", () => {
  it.each([
    ["a plain mount", undefined],
    ["a strict-mode mount (mounted, unmounted, mounted again)", StrictMode],
  ])("is true after %s and false once the component is gone", (_name, wrapper) => {
    const { result, unmount } = renderHook(() => useAlive(), { wrapper });
    const alive = result.current;
    expect(alive.current).toBe(true);
    unmount();
    expect(alive.current).toBe(false);
  });
});
