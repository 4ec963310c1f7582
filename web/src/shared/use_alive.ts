import { useEffect, useRef } from "react";

/**
 * True while the calling component is mounted. Native answers can arrive after the component
 * has gone; check `alive.current` before setting state from them.
 */
export function useAlive(): { readonly current: boolean } {
  const alive = useRef(true);
  useEffect(() => {
    // Set again on mount: development mode mounts, unmounts and mounts each component once more.
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}
