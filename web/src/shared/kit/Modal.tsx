import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";

export type ModalSize = "sm" | "md" | "lg";

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: string;
  size?: ModalSize;
  onSubmit?: () => void;
  children?: ReactNode;
}

const FOCUSABLE = 'input, textarea, button, [tabindex]:not([tabindex="-1"])';
export const MODAL_FOCUS_DELAY_MS = 50;

/** Enter submits except where it means something else: a multi-line field or a button. */
function enter_is_taken(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return target.tagName === "TEXTAREA" || target.tagName === "BUTTON" || target.getAttribute("role") === "button";
}

export function Modal({ open, onClose, title, size = "md", onSubmit, children }: ModalProps) {
  const box = useRef<HTMLDivElement>(null);
  const on_close = useRef(onClose);
  const on_submit = useRef(onSubmit);
  on_close.current = onClose;
  on_submit.current = onSubmit;
  const has_submit = onSubmit !== undefined;

  // Escape and Enter act wherever the focus is, as long as the dialog is open.
  useEffect(() => {
    if (!open) return;
    const on_key = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        on_close.current();
      } else if (event.key === "Enter" && has_submit && !enter_is_taken(event.target)) {
        event.preventDefault();
        on_submit.current?.();
      }
    };
    document.addEventListener("keydown", on_key);
    return () => document.removeEventListener("keydown", on_key);
  }, [open, has_submit]);

  // Focus moves into the dialog shortly after it opens and back where it was when it closes.
  useEffect(() => {
    if (!open) return;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const timer = setTimeout(() => {
      // Someone who already clicked or tabbed into the dialog keeps their place.
      if (box.current?.contains(document.activeElement)) return;
      const first = box.current?.querySelector<HTMLElement>(FOCUSABLE);
      // A disabled first control cannot hold the focus; the dialog itself takes it then, so
      // Escape and Tab still work from inside.
      if (first && !(first as HTMLInputElement).disabled) first.focus();
      else box.current?.focus();
    }, MODAL_FOCUS_DELAY_MS);
    return () => {
      clearTimeout(timer);
      previous?.focus();
    };
  }, [open]);

  if (!open) return null;

  // Tab stays inside the dialog, so keyboard users never land on the page behind it.
  const keep_focus_inside = (event: ReactKeyboardEvent) => {
    if (event.key !== "Tab" || !box.current) return;
    // Options of a radio group other than its Tab stop (tabindex -1) are no ends of the loop.
    const items = [...box.current.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
      (e) => !(e as HTMLButtonElement).disabled && e.tabIndex >= 0,
    );
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return createPortal(
    <div
      className="modal-backdrop"
      role="dialog"
      aria-modal="true"
      aria-label={title}
      onClick={() => on_close.current()}
      onKeyDown={keep_focus_inside}
    >
      <div className={`modal-box modal-box--${size}`} ref={box} tabIndex={-1} onClick={(event) => event.stopPropagation()}>
        <header className="modal-box__header">
          <h2 className="text-display-md font-display">{title}</h2>
        </header>
        <div className="modal-box__content">{children}</div>
      </div>
    </div>,
    document.body,
  );
}
