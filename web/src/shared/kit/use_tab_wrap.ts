import { useEffect } from "react";

const TABBABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]';

function tabbables(): HTMLElement[] {
  return [...document.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (e) => e.tabIndex >= 0 && e.closest("[hidden], [inert]") === null,
  );
}

/**
 * Tab from the page's last control goes round to its first (Shift+Tab from the first to the
 * last), and Tab with nothing focused starts at the first. Without this the keyboard focus leaves
 * the web view for the window around it, which has nothing else to focus, and no further Tab
 * brings it back: the user is left with no focus at all. Dialogs keep their own Tab loop.
 */
export function useTabWrap(): void {
  useEffect(() => {
    const on_key = (event: KeyboardEvent) => {
      if (event.key !== "Tab" || event.defaultPrevented || event.ctrlKey || event.altKey || event.metaKey) return;
      if (document.querySelector("[aria-modal='true']")) return;
      const items = tabbables();
      if (items.length === 0) return;
      const active = document.activeElement;
      const at = active instanceof HTMLElement ? items.indexOf(active) : -1;
      let to: HTMLElement | null = null;
      if (at < 0 && (active === null || active === document.body)) to = event.shiftKey ? items[items.length - 1] : items[0];
      else if (!event.shiftKey && at === items.length - 1) to = items[0];
      else if (event.shiftKey && at === 0) to = items[items.length - 1];
      if (to === null) return;
      event.preventDefault();
      to.focus();
    };
    document.addEventListener("keydown", on_key);
    return () => document.removeEventListener("keydown", on_key);
  }, []);
}
