// Reading the embedded changelog: one version's block, then its groups and bullets.

export interface NoteGroup {
  heading: string;
  bullets: string[];
}

// "##", white space, then "[version]"; a group line "### x" has a third hash where the white
// space must be, so it never matches.
const VERSION_HEADING = /^##\s+\[([^\]]+)\]/;

/** The lines of `version`'s section, trimmed as a whole; "" when it has none. */
export function extract_release_notes(notes: string, version: string): string {
  const taken: string[] = [];
  let inside = false;
  for (const line of notes.split("\n")) {
    const heading = VERSION_HEADING.exec(line);
    if (!inside) {
      if (heading && heading[1] === version) inside = true;
      continue;
    }
    if (heading) break;
    taken.push(line);
  }
  return taken.join("\n").trim();
}

const BULLET = /^[-*]\s+/;

/** Groups ("### Heading") holding bullets ("- text", running on over following lines). */
export function parse_release_notes(text: string): NoteGroup[] {
  const groups: NoteGroup[] = [];
  let current: NoteGroup | null = null;
  let pending: string[] = [];

  const flush = () => {
    // Bullets before the first group wait and join the first group's first bullet.
    if (pending.length === 0 || current === null) return;
    current.bullets.push(pending.join(" ").trim());
    pending = [];
  };

  for (const line of text.split("\n")) {
    if (line.startsWith("### ")) {
      flush();
      current = { heading: line.replace(/^#+\s*/, "").trim(), bullets: [] };
      groups.push(current);
    } else if (BULLET.test(line)) {
      flush();
      // A CR LF file leaves "\r" at the end; it must not sit between joined lines.
      pending.push(line.replace(BULLET, "").trimEnd());
    } else if (line.trim() === "") {
      flush();
    } else if (pending.length > 0) {
      pending.push(line.trim());
    }
  }
  flush();
  return groups;
}

export type InlinePiece = { kind: "plain" | "bold" | "code"; text: string };

const SPANS = /(\*\*[^*]+\*\*|`[^`]+`)/;

/** A bullet cut into plain, bold and code pieces, in order; markers removed from spans. */
export function note_inline_pieces(bullet: string): InlinePiece[] {
  const pieces: InlinePiece[] = [];
  for (const piece of bullet.split(SPANS)) {
    if (piece === "") continue;
    if (piece.length >= 4 && piece.startsWith("**") && piece.endsWith("**")) {
      pieces.push({ kind: "bold", text: piece.slice(2, -2) });
    } else if (piece.length >= 2 && piece.startsWith("`") && piece.endsWith("`")) {
      pieces.push({ kind: "code", text: piece.slice(1, -1) });
    } else {
      pieces.push({ kind: "plain", text: piece });
    }
  }
  return pieces;
}
