import { useCallback, useEffect, useRef, useState } from "react";
import { read_last_seen, store_last_seen, whats_new_at_load, type WhatsNew } from "./whats_new_trigger";

/**
 * The What's-new dialog's state for the frame: decided once, when the version query has
 * answered; closing it remembers the version so it shows once per version.
 */
export function useWhatsNew(version: string): { shown: WhatsNew | null; close: () => void } {
  const [shown, set_shown] = useState<WhatsNew | null>(null);
  const decided = useRef(false);

  useEffect(() => {
    if (decided.current || version === "") return;
    decided.current = true;
    set_shown(whats_new_at_load(version, read_last_seen()));
  }, [version]);

  const close = useCallback(() => {
    set_shown((current) => {
      if (current) store_last_seen(current.version);
      return null;
    });
  }, []);

  return { shown, close };
}
