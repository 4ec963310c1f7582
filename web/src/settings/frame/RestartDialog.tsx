import type { UpdateInfo } from "../../bridge";
import { Button } from "../../shared/kit";
import { Modal } from "../../shared/kit/Modal";
import type { RestartForUpdate } from "./use_restart_for_update";

export interface RestartDialogProps {
  open: boolean;
  version: string;
  notes: string;
  restarting?: boolean;
  onConfirm: () => void;
  onClose: () => void;
}

export function RestartDialog({ open, version, notes, restarting = false, onConfirm, onClose }: RestartDialogProps) {
  const close = () => {
    if (!restarting) onClose();
  };
  return (
    <Modal open={open} onClose={close} title={`Update to v${version}`} size="lg">
      <p className="text-body-sm text-body">
        Quillory will close and reopen on the new version. Open documents aren't affected — only this app restarts.
      </p>
      {notes.trim() !== "" && (
        <>
          <h3 className="text-caption-up uppercase text-amber mt-4">What's new</h3>
          <pre className="restart-notes text-body-sm text-body" tabIndex={0}>
            {notes}
          </pre>
        </>
      )}
      <div className="dialog-actions">
        <Button variant="secondary" size="sm" disabled={restarting} onClick={close}>
          Later
        </Button>
        <Button variant="primary" size="sm" loading={restarting} onClick={onConfirm}>
          {restarting ? "Restarting…" : "Update now"}
        </Button>
      </div>
    </Modal>
  );
}

/** The restart confirmation for a known update, as the banner and the About card open it. */
export function UpdateRestartDialog({ pending, restart }: { pending: UpdateInfo | null; restart: RestartForUpdate }) {
  if (!pending) return null;
  return (
    <RestartDialog
      open={restart.open}
      version={pending.version}
      notes={pending.body}
      restarting={restart.restarting}
      onConfirm={restart.confirm}
      onClose={restart.hide}
    />
  );
}
