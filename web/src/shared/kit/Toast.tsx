export type ToastVariant = "success" | "error" | "info";

export interface ToastMessage {
  id: number;
  variant: ToastVariant;
  message: string;
}

/** The toast strip at the bottom centre; a click anywhere on it dismisses it. */
export function Toast({ toast, onDismiss }: { toast: ToastMessage; onDismiss: () => void }) {
  return (
    <div
      className={`settings-toast settings-toast--${toast.variant} glass-2 animate-toast-fade-in`}
      role="status"
      aria-live="polite"
      data-testid="toast"
      onClick={onDismiss}
    >
      <p className="text-body-sm">{toast.message}</p>
    </div>
  );
}
