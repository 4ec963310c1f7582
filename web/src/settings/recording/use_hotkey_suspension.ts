import { useCallback, useEffect, useRef } from "react";
import { invoke } from "../../bridge";

/**
 * While a shortcut is being recorded the program's own hotkeys and mouse buttons are let go, or
 * pressing the current hotkey would start a recording instead of reaching the capture surface.
 * `suspend` on focus, `resume` on blur; the hotkeys also come back when the window loses the
 * focus or is hidden, when the page goes away and when the component unmounts (the dialog
 * closed), so nothing is left suspended.
 */
export function useHotkeySuspension(): { suspend: () => void; resume: () => void } {
  const suspended = useRef(false);

  const resume = useCallback(() => {
    if (!suspended.current) return;
    suspended.current = false;
    invoke("resume_hotkeys").catch(() => undefined);
  }, []);

  const suspend = useCallback(() => {
    if (suspended.current) return;
    suspended.current = true;
    // Without the command the capture still works for every other combination.
    invoke("suspend_hotkeys").catch(() => undefined);
  }, []);

  useEffect(() => {
    const on_visibility = () => {
      if (document.visibilityState === "hidden") resume();
    };
    window.addEventListener("blur", resume);
    window.addEventListener("pagehide", resume);
    document.addEventListener("visibilitychange", on_visibility);
    return () => {
      window.removeEventListener("blur", resume);
      window.removeEventListener("pagehide", resume);
      document.removeEventListener("visibilitychange", on_visibility);
      resume();
    };
  }, [resume]);

  return { suspend, resume };
}
