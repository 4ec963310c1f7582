import { useEffect, useState } from "react";
import { invoke } from "../bridge";

/** The binding a fresh configuration starts with, shown when the configuration cannot be read. */
export const DEFAULT_HOTKEY = "Ctrl+.";

/**
 * The hotkey the onboarding teaches: the first configured one, which a replay after the user
 * changed it must show, or the exercises would ask for keys that no longer do anything. Null
 * until the configuration has answered.
 */
export function usePrimaryHotkey(): string | null {
  const [binding, set_binding] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    invoke("get_config").then(
      (config) => alive && set_binding(config?.hotkeys?.[0]?.binding?.trim() || DEFAULT_HOTKEY),
      () => alive && set_binding(DEFAULT_HOTKEY),
    );
    return () => {
      alive = false;
    };
  }, []);
  return binding;
}
