/** Counted as the page counts string length (UTF-16 units), on the untrimmed text. */
export const FEEDBACK_LIMIT = 4000;
/** The text area takes a little more, so a pasted text can be trimmed rather than cut. */
export const FEEDBACK_INPUT_MAX = FEEDBACK_LIMIT + 200;

export interface FeedbackCheck {
  over: boolean;
  can_send: boolean;
}

export function check_feedback(text: string): FeedbackCheck {
  const over = text.length > FEEDBACK_LIMIT;
  return { over, can_send: !over && text.trim() !== "" };
}
