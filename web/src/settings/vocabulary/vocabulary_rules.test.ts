import { describe, expect, it } from "vitest";
import { DictionaryPacks, add_term, pack_remaining, remove_term, term_count_text } from "./dictionary_rules";
import { list_with_macro, list_without, macro_from_draft, macro_valid } from "./macro_rules";

const devops = DictionaryPacks.find((p) => p.name === "DevOps")!;

describe("macro validation", () => {
  it.each([
    ["deploy staging", "npm run deploy:staging", true],
    ["  k8s  ", "kubernetes", true],
    ["", "x", false],
    ["   ", "x", false],
    ["x", " \t ", false],
    ["(unclosed", "x", true], // the page never judges a regex
  ])("trigger %j, replacement %j → valid %s", (trigger, replacement, valid) => {
    expect(macro_valid({ trigger, replacement, kind: "exact" })).toBe(valid);
  });

  it("saves trimmed texts and the kind", () => {
    expect(macro_from_draft({ trigger: "  deploy staging ", replacement: " npm run x ", kind: "regex" })).toEqual({
      pattern: "deploy staging",
      replacement: "npm run x",
      kind: "regex",
    });
  });

  const a = { pattern: "a", replacement: "1", kind: "exact" } as const;
  const b = { pattern: "b", replacement: "2", kind: "exact" } as const;
  const c = { pattern: "c", replacement: "3", kind: "regex" } as const;
  const n = { pattern: "n", replacement: "9", kind: "exact" } as const;
  it.each([
    ["edit of the second replaces in place", 1, [a, n, c]],
    ["adding appends", null, [a, b, c, n]],
  ] as const)("%s", (_, index, expected) => {
    expect(list_with_macro([a, b, c], n, index)).toEqual(expected);
  });
  it("removes only the chosen index", () => {
    expect(list_without([a, b, c], 0)).toEqual([b, c]);
  });
});

describe("dictionary terms", () => {
  it.each([
    [["kubectl"], "  terraform ", ["kubectl", "terraform"]],
    [["kubectl"], "KUBECTL", null],
    [[], "   ", null],
    [[], "kubectl, terraform, gRPC", ["kubectl, terraform, gRPC"]],
  ])("%j + %j → %j", (list, entry, out) => {
    expect(add_term(list, entry)).toEqual(out);
  });

  it("quick-adds DevOps skipping a term listed in another case", () => {
    const left = pack_remaining(["kubernetes"], devops);
    expect(left).toHaveLength(10);
    expect(left).not.toContain("Kubernetes");
    expect(pack_remaining(["kubernetes", ...left], devops)).toEqual([]);
  });

  it("removes every identical entry and keeps other cases", () => {
    expect(remove_term(["gRPC", "x", "gRPC", "GRPC"], "gRPC")).toEqual(["x", "GRPC"]);
  });

  it.each([
    [0, "0 terms"],
    [1, "1 term"],
    [2, "2 terms"],
  ])("%i reads %s", (n, text) => {
    expect(term_count_text(n)).toBe(text);
  });

  it("has the packs in order with their term counts", () => {
    expect(DictionaryPacks.map((p) => [p.name, p.terms.length])).toEqual([
      ["Frontend", 14],
      ["Backend", 13],
      ["DevOps", 11],
      ["AWS", 13],
      ["Data/AI", 11],
      ["CLI", 11],
    ]);
  });
});
