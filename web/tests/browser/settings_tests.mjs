// Browser tests of the settings page: each section's main flows with the exact commands sent,
// keyboard-only use, and screenshots at the window's size (1280 × 800).
import { focused, screenshots, tab_to } from "./page_steps.mjs";

// Runs in the page before its scripts: a small stateful stand-in for the configuration
// commands. Self-contained, since it is serialised into the page.
function settings_fake(fake) {
  const config = {
    version: 1,
    audio: { input_device: null, auto_stop: { kind: "manual" }, warm_on_startup: true },
    hotkeys: [
      { name: "primary", binding: "Ctrl+.", mode: "normal" },
      { name: "side", binding: "Mouse4", mode: "raw" },
    ],
    output: { target: "type-at-cursor" },
    overlay: {},
  };
  let autostart = false;
  const not_found = (cmd) => () => {
    throw `Command ${cmd} not found`;
  };
  Object.assign(fake.handlers, {
    get_config: () => JSON.parse(JSON.stringify(config)),
    set_output_target: ({ target }) => void (config.output.target = target),
    get_autostart: () => autostart,
    set_autostart: ({ enabled }) => void (autostart = enabled),
    list_input_devices: () => [
      { name: "Rig Microphone", is_default: true },
      { name: "USB Headset", is_default: false },
    ],
    set_input_device: ({ name }) => void (config.audio.input_device = name),
    set_auto_stop: ({ mode }) => void (config.audio.auto_stop = mode),
    set_warm_on_startup: ({ enabled }) => void (config.audio.warm_on_startup = enabled),
    hotkey_registration_issues: () => ["Alt+Shift+Q"],
    add_hotkey: ({ name, binding, mode }) => {
      if (config.hotkeys.some((h) => h.binding === binding)) throw `binding '${binding}' already in use`;
      config.hotkeys.push({ name, binding, mode: mode ?? "normal" });
    },
    get_pending_update: not_found("get_pending_update"),
    check_for_updates: not_found("check_for_updates"),
    restart_for_update: not_found("restart_for_update"),
  });
}

export function add_settings_tests({ test, wait_for, expect_equal, calls, emit, shots_dir }) {
  const shoot = screenshots(shots_dir, "settings");

  test("settings.html general: output target and launch at log-in", async ({ page }) => {
    const group = page.getByRole("radiogroup", { name: "Output target" });
    await group.getByRole("radio", { name: "Copy to clipboard" }).click();
    await wait_for("saved target", async () => (await calls(page, "set_output_target")).length === 1);
    expect_equal(await calls(page, "set_output_target"), [{ target: "clipboard" }], "target sent");
    await wait_for("badge", async () => (await page.getByTestId("save-indicator").innerText()) === "Saved just now");
    const help = await page.getByText("Writes the transcription to your clipboard", { exact: false }).count();
    expect_equal(help, 1, "clipboard help shown");
    const toggle = page.getByRole("switch", { name: "Launch on system startup" });
    await wait_for("switch enabled", () => toggle.isEnabled());
    await toggle.click();
    await wait_for("switch on", async () => (await toggle.getAttribute("aria-checked")) === "true");
    expect_equal(await calls(page, "set_autostart"), [{ enabled: true }], "autostart sent");
    await shoot(page, "general");
  }, { init: settings_fake });

  test("settings.html navigation by keyboard alone, and by navigate-to-section", async ({ page }) => {
    await page.getByRole("heading", { name: "General", level: 1 }).waitFor();
    await tab_to(page, "Recording");
    await page.keyboard.press("Enter");
    await wait_for("recording shown", async () => (await page.getByRole("tab", { name: "Audio", selected: true }).count()) === 1);
    await tab_to(page, "Audio");
    await page.keyboard.press("ArrowRight");
    await wait_for("hotkeys tab", async () => (await page.getByRole("heading", { name: "Hotkeys" }).count()) === 1);
    expect_equal(await focused(page), "Hotkeys", "focus on the hotkeys tab");
    await emit(page, "navigate-to-section", "general");
    await wait_for("general again", async () => (await page.getByRole("heading", { name: "General", level: 1 }).count()) === 1);
    await emit(page, "navigate-to-section", "hotkeys");
    await wait_for("hotkeys by event", async () => (await page.getByRole("tab", { name: "Hotkeys", selected: true }).count()) === 1);
    await emit(page, "navigate-to-section", "elsewhere");
    await page.waitForTimeout(100);
    expect_equal(await page.getByRole("tab", { name: "Hotkeys", selected: true }).count(), 1, "unknown target ignored");
    // The update commands are not there yet: no strip, no page error.
    expect_equal(await page.getByTestId("update-banner").count(), 0, "no update strip");
  }, { init: settings_fake });

  test("settings.html audio: device, auto-stop, warm-up and a test recording", async ({ page }) => {
    await emit(page, "navigate-to-section", "audio");
    const select = page.getByRole("combobox", { name: "Input device" });
    await wait_for("devices", async () => (await select.locator("option").count()) === 3);
    await select.selectOption("USB Headset");
    await select.selectOption("__default__");
    await page.getByRole("radio", { name: "After 3s silence" }).click();
    await page.getByRole("radio", { name: "Release (hi-fi Bluetooth)" }).click();
    await wait_for("warm-up sent", async () => (await calls(page, "set_warm_on_startup")).length === 1);
    expect_equal(await calls(page, "set_input_device"), [{ name: "USB Headset" }, { name: null }], "devices sent");
    expect_equal(await calls(page, "set_auto_stop"), [{ mode: { kind: "after-silence", silence_ms: 3000 } }], "auto-stop");
    expect_equal(await calls(page, "set_warm_on_startup"), [{ enabled: false }], "warm-up");
    await page.getByRole("button", { name: "Test recording" }).click();
    await wait_for("test started", async () => (await calls(page, "start_test_recording")).length === 1);
    await emit(page, "recording-started", { translate: false });
    await wait_for("recording", async () => (await page.getByRole("button", { name: "Recording…" }).count()) === 1);
    await emit(page, "test-transcription-complete", { text: "Hello there.\nSecond line" });
    await wait_for("heard", async () => (await page.getByTestId("heard").count()) === 1);
    expect_equal(await page.getByTestId("heard").innerText(), "Hello there.\nSecond line", "heard text");
    await shoot(page, "audio");
  }, { init: settings_fake });

  test("settings.html hotkeys: add one with the keyboard alone through the dialog", async ({ page }) => {
    await emit(page, "navigate-to-section", "hotkeys");
    await page.getByText("Hotkey not active").waitFor();
    await shoot(page, "hotkeys");
    await tab_to(page, "+ Add hotkey");
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "Add hotkey" }).waitFor();
    await wait_for("name focused", async () => (await page.evaluate(() => document.activeElement?.tagName)) === "INPUT");
    await page.keyboard.type("coder");
    await page.keyboard.press("Tab");
    expect_equal(await focused(page), "Key capture surface — click then press your shortcut or mouse button", "capture focused");
    await page.keyboard.down("Control");
    await page.keyboard.down("Shift");
    await wait_for("live keys", async () => (await page.getByTestId("key-capture-status").innerText()) === "Keep pressing...");
    await page.keyboard.press("KeyK");
    await page.keyboard.up("Shift");
    await page.keyboard.up("Control");
    await wait_for("captured", async () => (await page.getByTestId("key-capture-status").innerText()) === "Click to change");
    expect_equal(await page.getByRole("img", { name: "Ctrl+Shift+K" }).count(), 1, "combination shown");
    await page.getByRole("dialog").getByRole("radio", { name: "Code" }).focus();
    await page.keyboard.press("Space");
    await shoot(page, "hotkey-dialog");
    await tab_to(page, "Save");
    await page.keyboard.press("Enter");
    await wait_for("dialog closed", async () => (await page.getByRole("dialog").count()) === 0);
    expect_equal(await calls(page, "add_hotkey"), [{ name: "coder", binding: "Ctrl+Shift+K", mode: "code" }], "added");
    await page.getByRole("button", { name: "Edit coder" }).waitFor();
    expect_equal(await focused(page), "+ Add hotkey", "focus back on the opener");
  }, { init: settings_fake });

  test("settings.html hotkeys: Escape in the capture clears, Escape outside closes, a refusal stays in the dialog", async ({ page }) => {
    await emit(page, "navigate-to-section", "hotkeys");
    await page.getByRole("button", { name: "Edit primary" }).click();
    const dialog = page.getByRole("dialog", { name: "Edit hotkey: primary" });
    await dialog.waitFor();
    await page.getByTestId("key-capture").focus();
    await page.keyboard.press("Escape");
    await wait_for("cleared", async () => (await page.getByTestId("key-capture-status").innerText()) === "Press your shortcut…");
    expect_equal(await dialog.count(), 1, "still open");
    await page.keyboard.press("Control+Shift+Period");
    await wait_for("captured", async () => (await page.getByTestId("key-capture-status").innerText()) === "Click to change");
    await page.keyboard.press("Escape");
    await wait_for("closed", async () => (await dialog.count()) === 0);
    expect_equal(await calls(page, "rebind_hotkey"), [], "nothing sent");

    await page.getByRole("button", { name: "+ Add hotkey" }).first().click();
    await page.getByRole("textbox", { name: "Name" }).fill("again");
    await page.getByTestId("key-capture").focus();
    await page.keyboard.press("Control+Period");
    await page.getByRole("button", { name: "Save" }).click();
    await wait_for("refusal", async () => (await page.getByRole("dialog").getByRole("alert").count()) === 1);
    expect_equal(await page.getByRole("dialog").getByRole("alert").innerText(), "binding 'Ctrl+.' already in use", "refusal text");
  }, { init: settings_fake });

  test("settings.html hotkeys: Enter alone is recorded but refused with the reason; hotkeys suspended while the dialog is open", async ({ page }) => {
    await emit(page, "navigate-to-section", "hotkeys");
    await page.getByRole("button", { name: "+ Add hotkey" }).first().click();
    const dialog = page.getByRole("dialog", { name: "Add hotkey" });
    await dialog.waitFor();
    await page.getByRole("textbox", { name: "Name" }).fill("enter");
    await page.keyboard.press("Tab");
    await wait_for("suspended", async () => (await calls(page, "suspend_hotkeys")).length === 1);
    await page.keyboard.press("Enter");
    await wait_for("captured", async () => (await page.getByTestId("key-capture-status").innerText()) === "Click to change");
    // Still suspended after the capture: the hotkey pressed again in the dialog must start nothing.
    // (The one restore is the page's own at start-up.)
    expect_equal((await calls(page, "resume_hotkeys")).length, 1, "not restored by the capture");
    expect_equal(
      await page.getByTestId("binding-problem").innerText(),
      "Add Ctrl, Alt or Super: a key without them would stop working in every other app.",
      "reason shown",
    );
    expect_equal(await dialog.getByRole("button", { name: "Save" }).isDisabled(), true, "Save refused");
    await page.getByRole("textbox", { name: "Name" }).press("Enter");
    expect_equal(await calls(page, "add_hotkey"), [], "nothing sent");
    // Adding Ctrl makes it a binding the dialog saves.
    await page.getByTestId("key-capture").focus();
    await page.keyboard.press("Control+Enter");
    await wait_for("reason gone", async () => (await page.getByTestId("binding-problem").count()) === 0);
    await dialog.getByRole("button", { name: "Save" }).click();
    await wait_for("dialog closed", async () => (await dialog.count()) === 0);
    expect_equal(await calls(page, "add_hotkey"), [{ name: "enter", binding: "Ctrl+Enter", mode: "normal" }], "added");
    // Each suspension was followed by its restore; the page also restores once when it starts.
    expect_equal((await calls(page, "resume_hotkeys")).length, (await calls(page, "suspend_hotkeys")).length + 1, "restored");
  }, { init: settings_fake });

  test("settings.html update strip and restart dialog", async ({ page }) => {
    await page.getByRole("heading", { name: "General", level: 1 }).waitFor();
    await emit(page, "update-available", { version: "0.2.0", body: "Faster start.\nFewer surprises.", date: "" });
    await emit(page, "update-download-progress", { downloaded: 512, total: 1024 });
    await wait_for("progress", async () => (await page.getByRole("heading", { name: "Downloading v0.2.0 — 50%" }).count()) === 1);
    await shoot(page, "update-downloading");
    await emit(page, "update-ready");
    await page.getByRole("button", { name: "Restart now" }).click();
    const dialog = page.getByRole("dialog", { name: "Update to v0.2.0" });
    await dialog.waitFor();
    await shoot(page, "restart-dialog");
    await page.getByRole("button", { name: "Update now" }).click();
    // Not there yet: the command's refusal closes the dialog and "Restart now" works again.
    await wait_for("closed", async () => (await dialog.count()) === 0);
    expect_equal((await calls(page, "restart_for_update")).length, 1, "restart asked");
    expect_equal(await page.getByRole("button", { name: "Restart now" }).isEnabled(), true, "again");
  }, { init: settings_fake });
}
