import { extract_release_notes } from "./release_notes";
import { RELEASE_NOTES } from "./release_notes_text";

export const LAST_SEEN_KEY = "quillory:last_seen_version";

export interface WhatsNew {
  version: string;
  notes: string;
}

/** Browser storage may be missing or refuse access; both read as "never seen". */
export function read_last_seen(): string | null {
  try {
    return window.localStorage.getItem(LAST_SEEN_KEY);
  } catch {
    return null;
  }
}

export function store_last_seen(version: string): void {
  if (version === "") return;
  try {
    window.localStorage.setItem(LAST_SEEN_KEY, version);
  } catch {
    // Without storage the dialog simply shows again at the next load.
  }
}

/** What the dialog shows at load, or null: no version, already seen, or no notes for it. */
export function whats_new_at_load(
  version: string,
  last_seen: string | null,
  notes: string = RELEASE_NOTES,
): WhatsNew | null {
  if (version === "") return null;
  if (last_seen === version) return null;
  const text = extract_release_notes(notes, version);
  return text === "" ? null : { version, notes: text };
}
