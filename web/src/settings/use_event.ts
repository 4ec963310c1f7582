import { useEffect, useRef } from "react";
import { listen, type EventMap, type EventName } from "../bridge";

/**
 * Follows one native event for as long as the component lives. The subscription is made
 * asynchronously; one that settles after the component went away is ended at once.
 */
export function useEvent<K extends EventName>(event: K, handler: (payload: EventMap[K]) => void): void {
  const handler_ref = useRef(handler);
  handler_ref.current = handler;
  useEffect(() => {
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
  }, [event]);
}
