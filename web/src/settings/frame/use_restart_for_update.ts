import { useCallback, useRef, useState } from "react";
import { error_text } from "../../bridge";

export interface RestartForUpdate {
  open: boolean;
  restarting: boolean;
  show: () => void;
  hide: () => void;
  confirm: () => void;
}

/** State of the restart confirmation; while restarting it cannot be closed. */
export function useRestartForUpdate(action: () => Promise<unknown>): RestartForUpdate {
  const [open, set_open] = useState(false);
  const [restarting, set_restarting] = useState(false);
  const restarting_ref = useRef(false);
  const action_ref = useRef(action);
  action_ref.current = action;

  const show = useCallback(() => set_open(true), []);
  const hide = useCallback(() => {
    if (!restarting_ref.current) set_open(false);
  }, []);
  const confirm = useCallback(() => {
    if (restarting_ref.current) return;
    restarting_ref.current = true;
    set_restarting(true);
    action_ref.current().catch((error: unknown) => {
      console.error("restart_for_update failed", error_text(error));
      restarting_ref.current = false;
      set_restarting(false);
      set_open(false);
    });
  }, []);

  return { open, restarting, show, hide, confirm };
}
