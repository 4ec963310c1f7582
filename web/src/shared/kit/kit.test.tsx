import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { Button, SegmentedControl, is_multilingual_model, language_label, LanguageList } from ".";

describe("languages", () => {
  it.each([
    [null, "Auto-detect"],
    [undefined, "Auto-detect"],
    ["zh", "Chinese (Mandarin)"],
    ["hu", "Hungarian"],
    ["xx", "xx"],
  ])("language_label(%s) is %s", (code, label) => {
    expect(language_label(code)).toBe(label);
  });

  it("lists thirty languages, automatic detection first", () => {
    expect(LanguageList).toHaveLength(30);
    expect(LanguageList[0]).toEqual({ code: null, label: "Auto-detect" });
  });

  it.each([
    ["small.en", false],
    ["tiny.en", false],
    ["small", true],
    ["large", true],
    ["large-v3", true],
  ])("is_multilingual_model(%s) is %s", (name, expected) => {
    expect(is_multilingual_model(name)).toBe(expected);
  });
});

describe("Button", () => {
  it("ignores clicks and shows a spinner before its content while loading", () => {
    const click = vi.fn();
    render(
      <Button loading onClick={click}>
        Save
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Save" });
    fireEvent.click(button);
    expect(click).not.toHaveBeenCalled();
    expect(button).toHaveProperty("disabled", true);
    expect(button.firstElementChild?.classList.contains("kit-spinner")).toBe(true);
  });

  it("draws glass exactly as secondary and appends the caller's classes", () => {
    render(
      <>
        <Button variant="glass" className="mt-2">A</Button>
        <Button>B</Button>
      </>,
    );
    expect(screen.getByText("A").className).toBe("kit-button kit-button--secondary kit-button--md mt-2");
    expect(screen.getByText("B").className).toBe("kit-button kit-button--secondary kit-button--md");
  });
});

describe("SegmentedControl", () => {
  const options = [
    { value: "a", label: "Alpha" },
    { value: "b", label: "Beta", tone: "ice" as const },
  ];

  it("marks the caller's value and shows amber for an option without tone", () => {
    render(<SegmentedControl value="a" options={options} onChange={() => undefined} ariaLabel="Pick" />);
    expect(screen.getByRole("radiogroup", { name: "Pick" })).toBeTruthy();
    const alpha = screen.getByRole("radio", { name: "Alpha" });
    expect(alpha.getAttribute("aria-checked")).toBe("true");
    expect(alpha.classList.contains("kit-segment--amber")).toBe(true);
    expect(screen.getByRole("radio", { name: "Beta" }).getAttribute("aria-checked")).toBe("false");
  });

  it("is one Tab stop: the chosen option, or the first while none is chosen", () => {
    const stops = () => screen.getAllByRole("radio").filter((r) => r.tabIndex === 0).map((r) => r.textContent);
    const { rerender } = render(<SegmentedControl value="b" options={options} onChange={() => undefined} />);
    expect(stops()).toEqual(["Beta"]);
    rerender(<SegmentedControl value="none" options={options} onChange={() => undefined} />);
    expect(stops()).toEqual(["Alpha"]);
  });

  it("calls onChange on every click, the selected option included", () => {
    const change = vi.fn();
    render(<SegmentedControl value="a" options={options} onChange={change} />);
    fireEvent.click(screen.getByRole("radio", { name: "Alpha" }));
    fireEvent.click(screen.getByRole("radio", { name: "Beta" }));
    expect(change.mock.calls).toEqual([["a"], ["b"]]);
    // The control keeps no selection of its own.
    expect(screen.getByRole("radio", { name: "Alpha" }).getAttribute("aria-checked")).toBe("true");
  });

  it.each([
    ["ArrowRight", "Alpha", "Beta"],
    ["ArrowDown", "Alpha", "Beta"],
    ["ArrowLeft", "Beta", "Alpha"],
    ["ArrowRight", "Beta", "Alpha"],
    ["ArrowUp", "Alpha", "Beta"],
  ])("%s from %s moves the focus to %s and chooses it", (key, from, to) => {
    const change = vi.fn();
    render(<SegmentedControl value="a" options={options} onChange={change} />);
    screen.getByRole("radio", { name: from }).focus();
    fireEvent.keyDown(screen.getByRole("radio", { name: from }), { key });
    expect(document.activeElement).toBe(screen.getByRole("radio", { name: to }));
    expect(change.mock.calls).toEqual([[to === "Alpha" ? "a" : "b"]]);
  });
});
