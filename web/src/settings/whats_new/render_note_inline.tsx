import type { ReactNode } from "react";
import { note_inline_pieces } from "./release_notes";

/**
 * A release-note bullet as React text nodes: bold and code spans styled, everything else plain.
 * Never markup from the notes: a tag in a note shows as its characters.
 */
export function render_note_inline(bullet: string): ReactNode[] {
  return note_inline_pieces(bullet).map((piece, i) => {
    if (piece.kind === "bold") {
      return (
        <strong key={i} className="note-bold">
          {piece.text}
        </strong>
      );
    }
    if (piece.kind === "code") {
      return (
        <code key={i} className="note-code">
          {piece.text}
        </code>
      );
    }
    return <span key={i}>{piece.text}</span>;
  });
}
