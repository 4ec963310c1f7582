import { useEffect } from "react";
import { invoke } from "../../bridge";

/**
 * While a hotkey dialog is open the program's own hotkeys and mouse buttons are let go: pressing
 * the current hotkey must reach the capture surface, and pressed again anywhere in the dialog
 * (after it was captured) it must not start a recording behind the dialog whose words go nowhere.
 * The hotkeys come back while the window does not have the focus or is hidden (the user is
 * dictating elsewhere), when the dialog closes and when the page goes away, so nothing is left
 * suspended; they are let go again when the window gets the focus back with the dialog still open.
 */
export function useHotkeySuspension(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    let suspended = false;
    const suspend = () => {
      if (suspended) return;
      suspended = true;
      // Without the command the capture still works for every other combination.
      invoke("suspend_hotkeys").catch(() => undefined);
    };
    const resume = () => {
      if (!suspended) return;
      suspended = false;
      invoke("resume_hotkeys").catch(() => undefined);
    };
    const on_visibility = () => {
      if (document.visibilityState === "hidden") resume();
      else if (document.hasFocus()) suspend();
    };
    if (document.visibilityState !== "hidden") suspend();
    window.addEventListener("focus", suspend);
    window.addEventListener("blur", resume);
    window.addEventListener("pagehide", resume);
    document.addEventListener("visibilitychange", on_visibility);
    return () => {
      window.removeEventListener("focus", suspend);
      window.removeEventListener("blur", resume);
      window.removeEventListener("pagehide", resume);
      document.removeEventListener("visibilitychange", on_visibility);
      resume();
    };
  }, [active]);
}
