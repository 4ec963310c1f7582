import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HotkeyConfig } from "../../bridge";
import { FakeNative } from "../../test/fake_native";
import { SaveStateProvider } from "../../shared/kit/SaveStateProvider";
import { ToastProvider } from "../../shared/kit/ToastProvider";
import { HotkeysPanel, registration_issue_text } from "./HotkeysPanel";

// Rendering in jsdom is slow on a busy machine; these wait on behaviour, not on time.
vi.setConfig({ testTimeout: 30_000 });

let native: FakeNative;
let hotkeys: HotkeyConfig[];

function mount() {
  render(
    <ToastProvider>
      <SaveStateProvider>
        <HotkeysPanel />
      </SaveStateProvider>
    </ToastProvider>,
  );
}

async function open_add_dialog() {
  fireEvent.click((await screen.findAllByRole("button", { name: "+ Add hotkey" }))[0]);
  return screen.getByRole("dialog", { name: "Add hotkey" });
}

const surface = () => screen.getByTestId("key-capture");

// The physical key of a US keyboard that gives `key`, as a browser reports it in `code`.
function code_of(key: string | undefined): string {
  if (key === undefined) return "";
  if (/^[a-z]$/i.test(key)) return `Key${key.toUpperCase()}`;
  if (/^[0-9]$/.test(key)) return `Digit${key}`;
  const named: Record<string, string> = { ".": "Period", " ": "Space", "!": "Digit1", Control: "ControlLeft", Shift: "ShiftLeft" };
  return named[key] ?? key;
}

/** A key press in the capture surface, its `code` filled in from its `key`. */
function press_key(init: { key?: string; code?: string; ctrlKey?: boolean; shiftKey?: boolean; altKey?: boolean; metaKey?: boolean }) {
  return fireEvent.keyDown(surface(), { code: code_of(init.key), ...init });
}
const status = () => screen.getByTestId("key-capture-status").textContent;

beforeEach(() => {
  hotkeys = [{ name: "primary", binding: "Ctrl+.", mode: "normal" }];
  native = new FakeNative()
    .on("get_config", () => ({ hotkeys: structuredClone(hotkeys) }))
    .on("hotkey_registration_issues", () => []);
});
afterEach(() => native.uninstall());

describe("key capture in the hotkey dialog", () => {
  type Step = { key?: string; mods?: string[]; button?: number; blur?: boolean };
  it.each<[string, Step[], string, string]>([
    ["Ctrl then the full stop", [{ key: "Control", mods: ["ctrl"] }, { key: ".", mods: ["ctrl"] }], "Ctrl+.", "Click to change"],
    ["Ctrl, Shift and K", [{ key: "K", mods: ["ctrl", "shift"] }], "Ctrl+Shift+K", "Click to change"],
    ["Ctrl and the space bar", [{ key: " ", mods: ["ctrl"] }], "Ctrl+Space", "Click to change"],
    ["Alt and the up arrow", [{ key: "ArrowUp", mods: ["alt"] }], "Alt+Up", "Click to change"],
    ["Enter becomes the key", [{ key: "Enter", mods: ["ctrl"] }], "Ctrl+Enter", "Click to change"],
    ["only Ctrl and Shift", [{ key: "Shift", mods: ["ctrl", "shift"] }], "", "Keep pressing..."],
    ["Escape clears", [{ key: "K", mods: ["ctrl"] }, { blur: false }, { key: "Escape" }], "", "Press your shortcut…"],
    ["Backspace clears", [{ key: "K", mods: ["ctrl"] }, { blur: false }, { key: "Backspace" }], "", "Press your shortcut…"],
    ["the back side button", [{ button: 3 }], "Mouse4", "Click to change"],
    ["the forward side button", [{ button: 4 }], "Mouse5", "Click to change"],
  ])("%s", async (_name, steps, value, shown) => {
    mount();
    await open_add_dialog();
    for (const step of steps) {
      if (step.blur === false) {
        act(() => surface().focus());
        continue;
      }
      if (document.activeElement !== surface()) act(() => surface().focus());
      if (step.button !== undefined) {
        fireEvent.mouseDown(surface(), { button: step.button });
        continue;
      }
      const mods = step.mods ?? [];
      const event = press_key({
        key: step.key,
        ctrlKey: mods.includes("ctrl"),
        shiftKey: mods.includes("shift"),
        altKey: mods.includes("alt"),
        metaKey: mods.includes("meta"),
      });
      // The capture keeps every key from the page and the dialog.
      expect(event).toBe(false);
    }
    expect(status()).toBe(shown);
    const combo = within(screen.getByRole("dialog")).queryByRole("img", { name: value });
    expect(Boolean(value) === Boolean(combo)).toBe(true);
    // The editor is still open: neither Enter nor Escape reached it.
    expect(screen.getByRole("dialog", { name: "Add hotkey" })).toBeTruthy();
    expect(native.count("add_hotkey")).toBe(0);
  });

  it("a side button while not capturing changes nothing", async () => {
    mount();
    await open_add_dialog();
    fireEvent.mouseDown(surface(), { button: 3 });
    expect(status()).toBe("Click to record a shortcut");
  });
});

describe("saving from the hotkey dialog", () => {
  it.each([
    ["invalid binding: unknown key 'Tab'"],
    ["hotkey name 'primary' already exists"],
    ["binding 'Ctrl+.' already in use"],
    [
      "Couldn't assign 'Ctrl+Shift+K': HotKey already registered: Ctrl+Shift+K. It may already be in use by another app — try a different combination.",
    ],
  ])("a refusal (%s) shows in the dialog and the panel, and the dialog stays open", async (refusal) => {
    native.on("add_hotkey", () => {
      throw refusal;
    });
    mount();
    const dialog = await open_add_dialog();
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Name" }), { target: { value: "  coder " } });
    act(() => surface().focus());
    press_key({ key: "K", ctrlKey: true, shiftKey: true });
    fireEvent.click(within(dialog).getByRole("radio", { name: "Code" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(within(dialog).getByRole("alert").textContent).toBe(refusal));
    expect(native.calls_of("add_hotkey")).toEqual([{ name: "coder", binding: "Ctrl+Shift+K", mode: "code" }]);
    expect(screen.getByTestId("hotkeys-error").textContent).toBe(refusal);
    expect(screen.getByRole("dialog", { name: "Add hotkey" })).toBeTruthy();
  });

  it("Save stays disabled until a name and a shortcut are given; Enter in the name field saves", async () => {
    native.on("add_hotkey", (args) => {
      hotkeys.push(args as unknown as HotkeyConfig);
      return null;
    });
    mount();
    const dialog = await open_add_dialog();
    const save = within(dialog).getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Name" }), { target: { value: "   " } });
    act(() => surface().focus());
    press_key({ key: "K", ctrlKey: true });
    expect(save.disabled).toBe(true);
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Name" }), { target: { value: "kay" } });
    expect(save.disabled).toBe(false);
    fireEvent.keyDown(within(dialog).getByRole("textbox", { name: "Name" }), { key: "Enter" });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(native.calls_of("add_hotkey")).toEqual([{ name: "kay", binding: "Ctrl+K", mode: "normal" }]);
    expect(await screen.findByRole("button", { name: "Edit kay" })).toBeTruthy();
  });

  it("editing without changes sends nothing, still reloads and closes", async () => {
    mount();
    fireEvent.click(await screen.findByRole("button", { name: "Edit primary" }));
    const dialog = screen.getByRole("dialog", { name: "Edit hotkey: primary" });
    expect((within(dialog).getByRole("textbox", { name: "Name" }) as HTMLInputElement).disabled).toBe(true);
    const loads = native.count("get_config");
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(native.count("get_config")).toBe(loads + 1);
    const changes = ["add_hotkey", "rebind_hotkey", "set_hotkey_mode", "remove_hotkey"];
    expect(native.calls.filter((c) => changes.includes(c.cmd))).toEqual([]);
  });

  it("changing binding and mode rebinds first, then sets the mode", async () => {
    mount();
    fireEvent.click(await screen.findByRole("button", { name: "Edit primary" }));
    const dialog = screen.getByRole("dialog", { name: "Edit hotkey: primary" });
    act(() => surface().focus());
    press_key({ key: "J", ctrlKey: true, altKey: true });
    fireEvent.click(within(dialog).getByRole("radio", { name: "Raw" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(native.calls.filter((c) => c.cmd === "rebind_hotkey" || c.cmd === "set_hotkey_mode")).toEqual([
      { cmd: "rebind_hotkey", args: { name: "primary", newBinding: "Ctrl+Alt+J" } },
      { cmd: "set_hotkey_mode", args: { name: "primary", mode: "raw" } },
    ]);
  });
});

describe("the hotkey list", () => {
  it("a single hotkey cannot be removed", async () => {
    mount();
    expect(((await screen.findByRole("button", { name: "Remove primary" })) as HTMLButtonElement).disabled).toBe(true);
  });

  it("a failed removal shows a toast and the error box", async () => {
    hotkeys.push({ name: "side", binding: "Mouse4", mode: "raw" });
    native.on("remove_hotkey", () => {
      throw "cannot remove the last hotkey";
    });
    mount();
    fireEvent.click(await screen.findByRole("button", { name: "Remove side" }));
    const dialog = screen.getByRole("dialog", { name: "Remove this hotkey?" });
    expect(dialog.textContent).toContain("side (Mouse4) will stop triggering recordings. You can add it again any time.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Remove" }));
    await waitFor(() => expect(screen.getByTestId("hotkeys-error").textContent).toBe("cannot remove the last hotkey"));
    expect(native.calls_of("remove_hotkey")).toEqual([{ name: "side" }]);
    expect(screen.getByRole("status").textContent).toBe("Remove failed: cannot remove the last hotkey");
  });

  it("shows the empty state and the registration issues read at load", async () => {
    hotkeys = [];
    native.on("hotkey_registration_issues", () => ["Alt+Shift+Q", "Mouse5"]);
    mount();
    expect(await screen.findByRole("heading", { name: "You need at least one hotkey" })).toBeTruthy();
    expect(await screen.findByText(registration_issue_text(["Alt+Shift+Q", "Mouse5"]))).toBeTruthy();
  });

  it.each([
    [["Ctrl+."], '"Ctrl+." couldn\'t be registered — another app may already be using it. Pick a different combination below.'],
    [
      ["Ctrl+.", "Mouse4"],
      "These bindings couldn't be registered (another app may be using them): Ctrl+., Mouse4. Pick different combinations below.",
    ],
    [
      ["Enter", "Ctrl+."],
      '"Enter" can\'t be a hotkey on its own. Add Ctrl, Alt or Super: a key without them would stop working in every other app. ' +
        '"Ctrl+." couldn\'t be registered — another app may already be using it. Pick a different combination below.',
    ],
  ])("registration issue text for %o", (issues, text) => {
    expect(registration_issue_text(issues)).toBe(text);
  });
});

describe("a key that would stop working everywhere else", () => {
  it.each<[string, { key: string; mods?: string[] }, string]>([
    ["Enter alone", { key: "Enter" }, "Enter"],
    ["a typed letter", { key: "h" }, "H"],
    ["Shift and a letter", { key: "H", mods: ["shift"] }, "Shift+H"],
    ["the space bar", { key: " " }, "Space"],
  ])("%s is recorded, shown with the reason, and Save stays refused", async (_name, press, binding) => {
    mount();
    const dialog = await open_add_dialog();
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Name" }), { target: { value: "bare" } });
    act(() => surface().focus());
    const mods = press.mods ?? [];
    press_key({ key: press.key, ctrlKey: false, shiftKey: mods.includes("shift") });
    expect(within(dialog).getByRole("img", { name: binding })).toBeTruthy();
    expect(screen.getByTestId("binding-problem").textContent).toBe(
      "Add Ctrl, Alt or Super: a key without them would stop working in every other app.",
    );
    const save = within(dialog).getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.keyDown(within(dialog).getByRole("textbox", { name: "Name" }), { key: "Enter" });
    fireEvent.click(save);
    expect(native.count("add_hotkey")).toBe(0);
  });

  it("Ctrl with Enter may be saved", async () => {
    mount();
    const dialog = await open_add_dialog();
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Name" }), { target: { value: "ok" } });
    act(() => surface().focus());
    press_key({ key: "Enter", ctrlKey: true });
    expect(screen.queryByTestId("binding-problem")).toBeNull();
    expect((within(dialog).getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("a key the hotkeys cannot name", () => {
  it.each<[string, { key: string; code: string; ctrlKey?: boolean; shiftKey?: boolean }, string]>([
    ["F5 alone", { key: "F5", code: "F5" }, "F5"],
    ["an arrow", { key: "ArrowUp", code: "ArrowUp", ctrlKey: true }, "Up"],
    ["a key of the number pad", { key: "1", code: "Numpad1", ctrlKey: true }, "Numpad1"],
  ])("%s is shown with the reason before Save", async (_name, press, key) => {
    mount();
    const dialog = await open_add_dialog();
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Name" }), { target: { value: "f" } });
    act(() => surface().focus());
    press_key(press);
    expect(screen.getByTestId("binding-problem").textContent).toBe(
      `"${key}" can't be used in a hotkey. A hotkey needs a letter, a digit, comma, period, slash, Space, Enter or Tab (with Ctrl, Alt or Super), or Escape.`,
    );
    expect((within(dialog).getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("a shifted digit is saved by its key", async () => {
    mount();
    const dialog = await open_add_dialog();
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Name" }), { target: { value: "one" } });
    act(() => surface().focus());
    press_key({ key: "!", code: "Digit1", ctrlKey: true, shiftKey: true });
    expect(within(dialog).getByRole("img", { name: "Ctrl+Shift+1" })).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(native.calls_of("add_hotkey")).toEqual([{ name: "one", binding: "Ctrl+Shift+1", mode: "normal" }]));
  });
});

describe("the program's own hotkeys while a hotkey dialog is open", () => {
  const suspension = () => native.calls.filter((c) => c.cmd.endsWith("_hotkeys")).map((c) => c.cmd);

  it("are suspended from opening to closing, through a capture and the focus leaving the surface", async () => {
    mount();
    await open_add_dialog();
    expect(suspension()).toEqual(["suspend_hotkeys"]);
    act(() => surface().focus());
    // The current hotkey pressed now reaches the surface and is recorded; pressed again in the
    // dialog it must still start nothing.
    press_key({ key: ".", ctrlKey: true });
    expect(status()).toBe("Click to change");
    expect(document.activeElement).not.toBe(surface());
    expect(suspension()).toEqual(["suspend_hotkeys"]);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(suspension()).toEqual(["suspend_hotkeys", "resume_hotkeys"]);
  });

  it.each<[string, () => void]>([
    ["the window loses the focus", () => act(() => void window.dispatchEvent(new Event("blur")))],
    ["the page goes away", () => act(() => void window.dispatchEvent(new Event("pagehide")))],
    [
      "the window is hidden",
      () => {
        Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
        act(() => void document.dispatchEvent(new Event("visibilitychange")));
        Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
      },
    ],
    ["the dialog closes", () => fireEvent.click(screen.getByRole("button", { name: "Cancel" }))],
  ])("come back when %s", async (_name, leave) => {
    mount();
    await open_add_dialog();
    leave();
    expect(suspension()).toEqual(["suspend_hotkeys", "resume_hotkeys"]);
  });

  it("are let go again when the window gets the focus back with the dialog open", async () => {
    mount();
    await open_add_dialog();
    act(() => void window.dispatchEvent(new Event("blur")));
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(suspension()).toEqual(["suspend_hotkeys", "resume_hotkeys", "suspend_hotkeys"]);
  });
});
