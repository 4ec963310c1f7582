import { useEffect, useRef } from "react";
import { listen, type EventMap, type EventName } from "../bridge";

/**
 * Follows one native event while `enabled` holds; the subscription ends as soon as it
 * turns false or the component goes away. The bridge adds the listener synchronously,
 * so it is in place before any effect declared after this one runs.
 */
export function useEvent<K extends EventName>(
  event: K,
  handler: (payload: EventMap[K]) => void,
  enabled = true,
): void {
  const handler_ref = useRef(handler);
  handler_ref.current = handler;
  useEffect(() => {
    if (!enabled) return;
    let stop: (() => void) | null = null;
    let gone = false;
    void listen(event, (e) => handler_ref.current(e.payload)).then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, [event, enabled]);
}
