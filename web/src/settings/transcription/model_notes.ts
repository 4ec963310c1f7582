import type { ModelStatus } from "../../bridge";

export interface ModelNote {
  tagline: string;
  tradeoff: string;
  recommended: boolean;
}

/** What the page says about the catalogue's models; a model without an entry gets none of it. */
export const ModelNotes: Readonly<Record<string, ModelNote>> = {
  "tiny.en": {
    tagline: "Fastest, least accurate.",
    tradeoff:
      "Pick for very short utterances on a low-spec machine. Misses uncommon words and proper nouns more often.",
    recommended: false,
  },
  "base.en": {
    tagline: "Bundled. Solid for everyday dictation.",
    tradeoff: "Good balance of speed and accuracy on clear speech. Available offline out of the box.",
    recommended: false,
  },
  "small.en": {
    tagline: "Best balance for technical / CLI use.",
    tradeoff:
      "Noticeably better at CLI jargon, library names, and proper nouns. ~3× slower than base on CPU.",
    recommended: true,
  },
  "medium.en": {
    tagline: "Highest accuracy, slowest.",
    tradeoff:
      "Worth it for long-form dictation or noisy environments. ~5–8× slower than base; expect 1–2 s for a sentence on CPU.",
    recommended: false,
  },
  tiny: {
    tagline: "Fastest multilingual, lowest accuracy.",
    tradeoff:
      "Pick for very short utterances on a low-spec machine. Accuracy drops fast for non-English languages with limited training data.",
    recommended: false,
  },
  base: {
    tagline: "The place to start for languages other than English.",
    tradeoff:
      "Same architecture and file size as base.en (~{size} MB) but trained on multilingual audio. Good enough for everyday dictation in well-resourced languages (Spanish, French, German, Mandarin).",
    recommended: false,
  },
  small: {
    tagline: "Best balance for multilingual.",
    tradeoff:
      "Noticeable quality jump for languages with smaller training corpora (Polish, Vietnamese, Hebrew, etc.) and accent-heavy speech. ~3× slower than base on CPU.",
    recommended: true,
  },
  medium: {
    tagline: "Highest multilingual accuracy, slowest.",
    tradeoff: "Worth it for long-form dictation or heavily accented speech. ~5–8× slower than base.",
    recommended: false,
  },
};

// base.en's words when no model file ships with the program (this build ships none): nothing
// is "bundled" or "available offline out of the box" then.
const NOT_SHIPPED_BASE_EN: Pick<ModelNote, "tagline" | "tradeoff"> = {
  tagline: "Solid for everyday dictation.",
  tradeoff: "Good balance of speed and accuracy on clear speech.",
};

/**
 * The notes of a model, true for the catalogue entry `model` when it is given: its own size
 * (the catalogue's figure, as the card shows it) and, for base.en, whether a copy shipped.
 */
export function model_note(name: string, model?: { status: ModelStatus; size_mb: number }): ModelNote | null {
  if (!Object.prototype.hasOwnProperty.call(ModelNotes, name)) return null;
  let note = ModelNotes[name];
  if (name === "base.en" && model !== undefined && model.status !== "bundled") note = { ...note, ...NOT_SHIPPED_BASE_EN };
  return { ...note, tradeoff: note.tradeoff.replace("{size}", String(model?.size_mb ?? 145)) };
}
