import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Modal } from "./Modal";

// Rendering in jsdom is slow on a busy machine; these wait on behaviour, not on time.
vi.setConfig({ testTimeout: 30_000 });

describe("Modal", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function open_modal(props: { onSubmit?: () => void; onClose?: () => void } = {}) {
    const close = props.onClose ?? vi.fn();
    const opener = document.createElement("button");
    opener.textContent = "opener";
    document.body.appendChild(opener);
    opener.focus();
    const view = render(
      <Modal open title="Pick one" onClose={close} onSubmit={props.onSubmit}>
        <input aria-label="first" />
        <textarea aria-label="notes" />
        <div role="button" tabIndex={0} aria-label="surface" />
        <button type="button">plain</button>
      </Modal>,
    );
    return { close, opener, view };
  }

  it("is a labelled modal dialog that focuses its first control after 50 ms and gives the focus back", () => {
    const { opener, view } = open_modal();
    const dialog = screen.getByRole("dialog", { name: "Pick one" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(document.activeElement).toBe(opener);
    act(() => vi.advanceTimersByTime(50));
    expect(document.activeElement).toBe(screen.getByLabelText("first"));
    view.rerender(<Modal open={false} title="Pick one" onClose={() => undefined} />);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });

  it("leaves the focus where the user put it before the 50 ms are up", () => {
    const { opener } = open_modal();
    screen.getByLabelText("notes").focus();
    act(() => vi.advanceTimersByTime(50));
    expect(document.activeElement).toBe(screen.getByLabelText("notes"));
    opener.remove();
  });

  it("Escape and a backdrop click close; a click inside the box does not", () => {
    const { close, opener } = open_modal();
    fireEvent.click(screen.getByLabelText("first"));
    expect(close).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: "Escape" });
    fireEvent.click(screen.getByRole("dialog"));
    expect(close).toHaveBeenCalledTimes(2);
    opener.remove();
  });

  it.each([
    ["a text field", "first", 1],
    ["a multi-line field", "notes", 0],
    ["an element with the button role", "surface", 0],
    ["a button", "plain", 0],
  ])("Enter in %s submits %i times", (_what, label, times) => {
    const submit = vi.fn();
    const { opener } = open_modal({ onSubmit: submit });
    const target = label === "plain" ? screen.getByRole("button", { name: "plain" }) : screen.getByLabelText(label);
    fireEvent.keyDown(target, { key: "Enter" });
    expect(submit).toHaveBeenCalledTimes(times);
    opener.remove();
  });
});
