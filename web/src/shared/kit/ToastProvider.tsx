import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Toast, type ToastMessage, type ToastVariant } from "./Toast";

export interface ToastApi {
  success(message: string): void;
  error(message: string): void;
  info(message: string): void;
}

const ToastContext = createContext<ToastApi | null>(null);

export const TOAST_DURATION_MS = 4000;

/** One toast at a time: a new one replaces the old at once and gets its own full duration. */
export function ToastProvider({ children }: { children: ReactNode }) {
  const [toast, set_toast] = useState<ToastMessage | null>(null);
  const next_id = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const cancel_timer = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);

  const show = useCallback(
    (variant: ToastVariant, message: string) => {
      cancel_timer();
      next_id.current += 1;
      const id = next_id.current;
      set_toast({ id, variant, message });
      timer.current = setTimeout(() => {
        timer.current = null;
        // Only the toast this timer was started for; a newer one keeps its own time.
        set_toast((current) => (current && current.id === id ? null : current));
      }, TOAST_DURATION_MS);
    },
    [cancel_timer],
  );

  useEffect(() => cancel_timer, [cancel_timer]);

  const api = useMemo<ToastApi>(
    () => ({
      success: (message) => show("success", message),
      error: (message) => show("error", message),
      info: (message) => show("info", message),
    }),
    [show],
  );

  const dismiss = useCallback(() => {
    cancel_timer();
    set_toast(null);
  }, [cancel_timer]);

  return (
    <ToastContext.Provider value={api}>
      {children}
      {toast && <Toast key={toast.id} toast={toast} onDismiss={dismiss} />}
    </ToastContext.Provider>
  );
}

export function useToast(): ToastApi {
  const api = useContext(ToastContext);
  if (!api) throw new Error("useToast must be inside <ToastProvider>");
  return api;
}
