import { useCallback, useEffect, useRef, type PointerEvent as ReactPointerEvent } from "react";
import { available_monitors, current_window, error_text, invoke } from "../bridge";
import { is_click, is_drag, monitor_key, pill_place, snap_position } from "./geometry";

interface Press {
  x: number;
  y: number;
  at_ms: number;
  dragging: boolean;
  /** Settles when the native move ended (the button was released). */
  drag_done?: Promise<void>;
  finished: boolean;
}

/**
 * After a drag: snap the window, which is as large as the largest pill, to the monitor's edges
 * and remember where the pill is.
 */
async function persist_position(): Promise<void> {
  const win = current_window();
  try {
    const [position, size, monitors, scale] = await Promise.all([
      win.outer_position(),
      win.outer_size(),
      available_monitors(),
      win.scale_factor(),
    ]);
    const monitor = (await win.current_monitor()) ?? monitors[0];
    if (!monitor) return;
    const target = snap_position({ ...position, ...size }, monitor);
    if (target.x !== position.x || target.y !== position.y) {
      await win.set_position(target.x, target.y);
    }
    const place = pill_place({ ...target, ...size }, typeof scale === "number" && scale > 0 ? scale : 1);
    await invoke("set_overlay_position", {
      monitorId: monitor_key(monitor, monitors),
      x: place.x,
      y: place.y,
    });
  } catch (error) {
    console.error("[overlay] drag persist failed:", error_text(error));
  }
}

/**
 * Pointer handling of the overlay window: a short press without movement toggles the
 * recording, a press that moves drags the window. Only the primary button counts, so
 * the back/forward side buttons (bound as hotkeys) never toggle through the page.
 */
export function useDragOrClick(on_click: () => void): (event: ReactPointerEvent) => void {
  const press_ref = useRef<Press | null>(null);
  const detach_ref = useRef<(() => void) | null>(null);
  const on_click_ref = useRef(on_click);
  on_click_ref.current = on_click;

  const detach = useCallback(() => {
    detach_ref.current?.();
    detach_ref.current = null;
  }, []);

  useEffect(() => detach, [detach]);

  return useCallback(
    (event: ReactPointerEvent) => {
      if (event.button !== 0 || (event.buttons & 1) === 0) return;
      event.preventDefault();
      detach();
      const press: Press = {
        x: event.clientX,
        y: event.clientY,
        at_ms: performance.now(),
        dragging: false,
        finished: false,
      };
      press_ref.current = press;

      const finish_drag = () => {
        if (press.finished) return;
        press.finished = true;
        if (press_ref.current === press) press_ref.current = null;
        detach();
        press.dragging = false;
        void persist_position();
      };

      const on_move = (move: PointerEvent) => {
        if (press_ref.current !== press || press.dragging) return;
        if (!is_drag(move.clientX - press.x, move.clientY - press.y)) return;
        press.dragging = true;
        press.drag_done = current_window()
          .start_dragging()
          .then(
            // The window manager swallows the release while it moves the window, so
            // the native answer is the only reliable end of the drag.
            () => finish_drag(),
            (error) => {
              console.error("[overlay] startDragging failed:", error_text(error));
            },
          );
      };

      const on_up = (up: PointerEvent) => {
        if (up.button !== 0) return;
        detach();
        if (press_ref.current !== press) return;
        if (press.dragging) {
          // Wait for the move to end before reading where the window went.
          void press.drag_done?.then(finish_drag);
          return;
        }
        press.finished = true;
        press_ref.current = null;
        if (is_click(performance.now() - press.at_ms)) on_click_ref.current();
      };

      window.addEventListener("pointermove", on_move);
      window.addEventListener("pointerup", on_up);
      detach_ref.current = () => {
        window.removeEventListener("pointermove", on_move);
        window.removeEventListener("pointerup", on_up);
      };
    },
    [detach],
  );
}
