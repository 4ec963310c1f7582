import { useEffect, useRef, type ReactNode } from "react";
import { Button } from "./Button";
import { MODAL_FOCUS_DELAY_MS, Modal } from "./Modal";

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  description: ReactNode;
  confirmLabel: string;
  cancelLabel?: string;
  tone?: "danger" | "primary";
  onConfirm: () => void;
  onCancel: () => void;
}

/** A small question with two answers; the safe answer (cancel) holds the focus. */
export function ConfirmDialog({
  open,
  title,
  description,
  confirmLabel,
  cancelLabel = "Cancel",
  tone = "danger",
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!open) return;
    const timer = setTimeout(() => cancel.current?.focus(), MODAL_FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [open]);

  return (
    <Modal open={open} onClose={onCancel} title={title} size="sm">
      <div className="text-body-sm text-body">{description}</div>
      <div className="dialog-actions">
        <Button ref={cancel} variant="secondary" size="sm" onClick={onCancel}>
          {cancelLabel}
        </Button>
        <Button variant={tone === "danger" ? "danger" : "primary"} size="sm" onClick={onConfirm}>
          {confirmLabel}
        </Button>
      </div>
    </Modal>
  );
}
