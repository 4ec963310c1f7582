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
      "Same architecture and file size as base.en (~145 MB) but trained on multilingual audio. Good enough for everyday dictation in well-resourced languages (Spanish, French, German, Mandarin).",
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

export function model_note(name: string): ModelNote | null {
  return Object.prototype.hasOwnProperty.call(ModelNotes, name) ? ModelNotes[name] : null;
}
