import { error_text, invoke } from "../../bridge";

// One pending save for the whole page: it outlives the panel, so leaving the tab or the
// section still stores the last change.
let pending: ReturnType<typeof setTimeout> | null = null;

export interface SaveOutcome {
  saved: () => void;
  failed: (text: string) => void;
}

export function schedule_dictionary_save(list: string[], delay_ms: number, outcome: SaveOutcome): void {
  if (pending !== null) clearTimeout(pending);
  pending = setTimeout(() => {
    pending = null;
    invoke("update_dictionary", { dictionary: list }).then(outcome.saved, (e) => outcome.failed(error_text(e)));
  }, delay_ms);
}
