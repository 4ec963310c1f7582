import { useEffect, useState } from "react";
import { error_text, invoke, listen, type Config, type HotkeyConfig, type OverlayConfig } from "../bridge";

/** Waits between get_config attempts while the native state is not yet managed. */
export const GET_CONFIG_RETRY_DELAYS_MS = [50, 100, 200, 400, 800, 1500] as const;

export interface OverlaySettings {
  overlay: OverlayConfig | null;
  hotkeys: HotkeyConfig[];
}

function has_overlay(answer: Partial<Config> | null | undefined): answer is Partial<Config> & { overlay: OverlayConfig } {
  return !!answer && typeof answer === "object" && !!answer.overlay && typeof answer.overlay === "object";
}

/**
 * Reads the overlay settings once the native side is ready, then again after every
 * "config-changed". Until the first read succeeds, overlay is null.
 */
export function useOverlayConfig(): OverlaySettings {
  const [settings, set_settings] = useState<OverlaySettings>({ overlay: null, hotkeys: [] });

  useEffect(() => {
    let cancelled = false;
    let pending_wait: ReturnType<typeof setTimeout> | undefined;
    let unlisten: (() => void) | undefined;

    const wait = (ms: number) =>
      new Promise<void>((resolve) => {
        pending_wait = setTimeout(resolve, ms);
      });

    const reread = async () => {
      try {
        const answer = await invoke("get_config");
        if (cancelled || !answer || typeof answer !== "object") return;
        set_settings((previous) => ({
          overlay: has_overlay(answer) ? answer.overlay : previous.overlay,
          hotkeys: Array.isArray(answer.hotkeys) ? answer.hotkeys : previous.hotkeys,
        }));
      } catch {
        // A failed re-read keeps what the page has.
      }
    };

    const run = async () => {
      const attempts = GET_CONFIG_RETRY_DELAYS_MS.length + 1;
      for (let attempt = 0; attempt < attempts; attempt++) {
        try {
          const answer = await invoke("get_config");
          if (cancelled) return;
          if (!has_overlay(answer)) {
            console.error("[overlay] get_config failed:", "answer holds no overlay settings");
            return;
          }
          set_settings({
            overlay: answer.overlay,
            hotkeys: Array.isArray(answer.hotkeys) ? answer.hotkeys : [],
          });
          const stop = await listen("config-changed", () => {
            void reread();
          });
          if (cancelled) stop();
          else unlisten = stop;
          return;
        } catch (error) {
          if (cancelled) return;
          const text = error_text(error);
          const last = attempt === attempts - 1;
          if (!text.includes("state not managed") || last) {
            console.error("[overlay] get_config failed:", text);
            return;
          }
          await wait(GET_CONFIG_RETRY_DELAYS_MS[attempt]);
          if (cancelled) return;
        }
      }
    };

    void run();
    return () => {
      cancelled = true;
      clearTimeout(pending_wait);
      unlisten?.();
    };
  }, []);

  return settings;
}
