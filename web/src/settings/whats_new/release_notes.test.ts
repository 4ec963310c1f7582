import { describe, expect, it } from "vitest";
import { extract_release_notes, note_inline_pieces, parse_release_notes } from "./release_notes";
import { RELEASE_NOTES } from "./release_notes_text";

const BLOCK_0_1_15 = [
  "### Fixed",
  '- **Recording stuck on "Warming" after a Teams call or a long pause.** When Teams, a sleep/resume or a device switch took the microphone away from Quillory, every hotkey press stayed on "Warming" and recorded nothing until you restarted the app. Quillory now notices the lost microphone and reconnects automatically.',
  "",
  "### Changed",
  '- **"Release" microphone mode now releases every microphone between recordings,** not only Bluetooth headsets, as the setting describes. It also no longer opens the microphone when the app starts.',
].join("\r\n");

describe("extract_release_notes", () => {
  it("answers exactly the 0.1.15 block, CR LF line ends kept inside", () => {
    expect(extract_release_notes(RELEASE_NOTES, "0.1.15")).toBe(BLOCK_0_1_15);
  });

  it.each<[string, string, string]>([
    ["a version without a section", "9.9.9", ""],
    ["the empty Unreleased section", "Unreleased", ""],
    ["a prefix of a version is not that version", "0.1.1", "### Fixed\r\n- First-run setup no longer asks for the microphone twice."],
    ["the oldest section runs to the end", "0.1.0", "### Added\r\n- First release: dictation at the cursor with a local speech model."],
  ])("%s", (_name, version, expected) => {
    expect(extract_release_notes(RELEASE_NOTES, version)).toBe(expected);
  });

  it.each<[string, string, string]>([
    ["tabs between the hashes and the bracket", "##\t[1.0]\nx\n## [2.0]\ny", "x"],
    ["no white space is no heading", "##[1.0]\nx\n## [1.0]\ny", "y"],
    ["a group line does not end the section", "## [1.0]\n### [2.0]\nx\n## [2.0]\ny", "### [2.0]\nx"],
    ["empty brackets are no heading", "## [1.0]\n## []\nx", "## []\nx"],
  ])("headings: %s", (_name, notes, expected) => {
    expect(extract_release_notes(notes, "1.0")).toBe(expected);
  });
});

describe("parse_release_notes", () => {
  it("the 0.1.15 block gives Fixed and Changed with one bullet each", () => {
    const groups = parse_release_notes(BLOCK_0_1_15);
    expect(groups.map((g) => [g.heading, g.bullets.length])).toEqual([
      ["Fixed", 1],
      ["Changed", 1],
    ]);
    expect(groups[0].bullets[0]).toMatch(/^\*\*Recording stuck on "Warming".*reconnects automatically\.$/);
  });

  it.each<[string, string, Array<{ heading: string; bullets: string[] }>]>([
    ["a continuation line joins with one space", "### Added\n- first part\n   second part  \n- next", [
      { heading: "Added", bullets: ["first part second part", "next"] },
    ]],
    ["an empty line ends a bullet; a loose line after it is ignored", "### Added\n- one\n\nloose\n- two", [
      { heading: "Added", bullets: ["one", "two"] },
    ]],
    ["bullets before the first heading join the first group's first bullet", "- early\n- also early\n### Fixed\n- late", [
      { heading: "Fixed", bullets: ["early also early", "late"] },
    ]],
    ["star bullets and hashes behind the heading", "###  Improved  \n* star item", [
      { heading: "Improved", bullets: ["star item"] },
    ]],
    ["a dash without white space is no bullet", "### Fixed\n-nope\n- yes", [{ heading: "Fixed", bullets: ["yes"] }]],
    ["a heading without bullets", "### Empty\n### Full\n- x", [
      { heading: "Empty", bullets: [] },
      { heading: "Full", bullets: ["x"] },
    ]],
    ["carriage returns count as white space", "### Fixed\r\n- a\r\n  b\r\n\r\n- c\r", [
      { heading: "Fixed", bullets: ["a b", "c"] },
    ]],
    ["no groups at all", "just text\n- a bullet", []],
  ])("%s", (_name, text, expected) => {
    expect(parse_release_notes(text)).toEqual(expected);
  });
});

describe("note_inline_pieces", () => {
  it.each<[string, string, Array<[string, string]>]>([
    ["bold lead and a code span", "**Bold lead.** then `code` end", [
      ["bold", "Bold lead."], ["plain", " then "], ["code", "code"], ["plain", " end"],
    ]],
    ["plain, bold, plain, code, plain", "a **b** c `d` e", [
      ["plain", "a "], ["bold", "b"], ["plain", " c "], ["code", "d"], ["plain", " e"],
    ]],
    ["an unpaired ** stays plain", "2 ** 3 is eight", [["plain", "2 ** 3 is eight"]]],
    ["a lone ** stays plain", "**", [["plain", "**"]]],
    ["empty spans are no spans", "**** and ``", [["plain", "**** and ``"]]],
    ["markup is plain text", '<img src=x onerror="alert(1)"> **<b>hi</b>**', [
      ["plain", '<img src=x onerror="alert(1)"> '], ["bold", "<b>hi</b>"],
    ]],
  ])("%s", (_name, bullet, expected) => {
    expect(note_inline_pieces(bullet).map((p) => [p.kind, p.text])).toEqual(expected);
  });
});
