import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

export type SaveState = { kind: "idle" } | { kind: "saving" } | { kind: "saved"; at: number };

interface SaveContextValue {
  state: SaveState;
  flash: () => void;
}

const SaveContext = createContext<SaveContextValue | null>(null);

export const SAVING_MS = 250;
export const SAVED_VISIBLE_MS = 30_000;

/** The save badge's state: "Saving…" for a moment after a change, then "Saved" for 30 s. */
export function SaveStateProvider({ children }: { children: ReactNode }) {
  const [state, set_state] = useState<SaveState>({ kind: "idle" });
  const to_saved = useRef<ReturnType<typeof setTimeout> | null>(null);
  const to_idle = useRef<ReturnType<typeof setTimeout> | null>(null);

  const cancel = useCallback(() => {
    if (to_saved.current !== null) clearTimeout(to_saved.current);
    if (to_idle.current !== null) clearTimeout(to_idle.current);
    to_saved.current = null;
    to_idle.current = null;
  }, []);

  const flash = useCallback(() => {
    cancel();
    set_state({ kind: "saving" });
    to_saved.current = setTimeout(() => {
      to_saved.current = null;
      set_state({ kind: "saved", at: Date.now() });
      to_idle.current = setTimeout(() => {
        to_idle.current = null;
        set_state({ kind: "idle" });
      }, SAVED_VISIBLE_MS);
    }, SAVING_MS);
  }, [cancel]);

  useEffect(() => cancel, [cancel]);

  const value = useMemo(() => ({ state, flash }), [state, flash]);
  return <SaveContext.Provider value={value}>{children}</SaveContext.Provider>;
}

const no_op = () => undefined;

/** `flash` after a change was saved; does nothing outside the provider. */
export function useSaveFlash(): { flash: () => void } {
  const value = useContext(SaveContext);
  return { flash: value?.flash ?? no_op };
}

export function useSaveState(): SaveState {
  return useContext(SaveContext)?.state ?? { kind: "idle" };
}
