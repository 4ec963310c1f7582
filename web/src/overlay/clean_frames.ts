import { useLayoutEffect, useRef, type RefObject } from "react";
import { current_window } from "../bridge";

/**
 * The overlay's web view keeps what it painted in a buffer of its own and lays each update
 * over it, so in the transparent window a pixel the page stops painting keeps its old colour:
 * a pill that shrinks would stand on the larger one it was, a hint that fades would stay. Only
 * a new buffer, which the window starts at a new view size, is clean.
 *
 * So every change of what the page paints outside the pill's opaque body goes through the
 * window: it holds its last whole frame while the new state is painted and comes to rest, the
 * view starts a new buffer, and the window shows again once the page has painted the new state
 * into it. What moves inside the pill's opaque body while a state stands (level bars, spinner,
 * the dot's pulse) paints over pixels the body paints anew and needs none of this.
 */

/** Longest wait for the view's new size to reach the page (a hidden window may never resize). */
export const RESIZE_WAIT_MS = 1000;

function next_frame(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => resolve());
    else setTimeout(resolve, 16);
  });
}

/**
 * The animations of the new state that run to an end: the window shows the state once they
 * have. Those that never end (the spinner, the level bars' steady motion) stay inside the pill's
 * opaque body, over pixels it paints anew.
 */
function finite_animations(): Animation[] {
  if (typeof document.getAnimations !== "function") return [];
  return document.getAnimations().filter((animation) => {
    const end = animation.effect?.getComputedTiming().endTime;
    return typeof end === "number" && Number.isFinite(end);
  });
}

function resized(): { done: Promise<void>; stop: () => void } {
  let stop = () => undefined as void;
  const done = new Promise<void>((resolve) => {
    const on_resize = () => finish();
    const timer = setTimeout(() => finish(), RESIZE_WAIT_MS);
    function finish() {
      window.removeEventListener("resize", on_resize);
      clearTimeout(timer);
      resolve();
    }
    stop = finish;
    window.addEventListener("resize", on_resize);
  });
  return { done, stop };
}

/**
 * Runs the window through a clean change whenever `outline` (what changes the pill's outline at
 * once: status, content, size) or `soft` (what fades in or out beside it: the drag hint)
 * changes. An outline change holds the window before its first frame; a soft change lets its
 * fade show and cleans up after it. `stage` gets `data-shown` = `shown` once the window shows
 * the new state from a clean buffer, and `data-shown-at` = when (ms since the epoch).
 */
export function useCleanFrames(
  stage: RefObject<HTMLElement | null>,
  outline: string,
  soft: string,
  shown: string,
): void {
  const run_ref = useRef(0);
  const last_outline = useRef<string | null>(null);

  useLayoutEffect(() => {
    const run = ++run_ref.current;
    const current = () => run_ref.current === run;
    const win = current_window();
    // Sent before the page paints the new state: the message travels ahead of the frame.
    if (last_outline.current !== outline) void win.hold_frame().catch(() => false);
    last_outline.current = outline;
    let stop_waiting = () => undefined as void;
    void (async () => {
      // Let the new state come to rest while the window holds its last frame: a pixel that an
      // animation leaves transparent would keep its colour, and a frame taken half-way through
      // one is no state the pill settles in.
      await Promise.all(finite_animations().map((a) => a.finished.catch(() => undefined)));
      if (!current()) return;
      const resize = resized();
      stop_waiting = resize.stop;
      const renewed = await win.renew_buffer().catch(() => false);
      if (renewed) await resize.done;
      else resize.stop();
      if (!current()) return;
      // The first frame after the resize is painted whole into the new buffer; the second
      // starts only once the first has reached the window.
      await next_frame();
      await next_frame();
      if (!current()) return;
      await win.release_frame().catch(() => null);
      // The window has drawn this state, even when a later change is already on its way.
      if (stage.current) {
        stage.current.dataset.shownAt = String(Date.now());
        stage.current.dataset.shown = shown;
      }
    })();
    return () => stop_waiting();
  }, [outline, soft, shown, stage]);

  // A page that goes away lets its window go.
  useLayoutEffect(
    () => () => {
      void current_window()
        .release_frame()
        .catch(() => null);
    },
    [],
  );
}
