// Browser tests of the account and about sections and the What's-new dialog: each flow with the
// exact commands sent, keyboard-only use, markup in release notes shown as text.
import { focused, screenshots, tab_to } from "./page_steps.mjs";

// Runs in the page before its scripts (serialised, so self-contained): sync and feedback
// commands with a little state.
function account_fake(fake) {
  const config = {
    version: 1,
    hotkeys: [{ name: "primary", binding: "Ctrl+.", mode: "normal" }],
    output: { target: "both" },
    audio: { input_device: null, auto_stop: { kind: "manual" }, warm_on_startup: true },
    overlay: {},
    sync_key: null,
    sync_version: 0,
    sync_last_push_at: null,
    sync_last_pull_at: null,
  };
  Object.assign(fake.handlers, {
    get_config: () => JSON.parse(JSON.stringify(config)),
    get_autostart: () => false,
    set_sync_key: ({ syncKey }) => void (config.sync_key = syncKey === "" ? null : syncKey),
    push_sync: ({ password }) => {
      if (password !== "hunter2 ") throw "push failed: wrong password";
      config.sync_version += 1;
      config.sync_last_push_at = "2026-12-16T17:30:00Z";
      return config.sync_version;
    },
    pull_sync: () => {
      config.sync_last_pull_at = "2026-12-16T17:31:00Z";
      return false;
    },
    is_nix_install: () => false,
    get_pending_update: () => null,
    check_for_updates: () => ({ version: "0.2.0", body: "Faster start.", date: "2026-12-10" }),
    restart_for_update: () => null,
    feedback_metadata: () => ({ version: "0.1.15", os: "linux x86_64", machine_id_prefix: "abcd1234…" }),
    submit_feedback: () => null,
  });
}

export function add_account_about_tests({ test, wait_for, expect_equal, calls, emit, shots_dir }) {
  const shoot = screenshots(shots_dir, "settings");

  test("settings.html account: store a key, push and pull by keyboard alone", async ({ page }) => {
    await page.getByRole("heading", { name: "General", level: 1 }).waitFor();
    await tab_to(page, "Account");
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Sync", level: 1 }).waitFor();
    await page.getByText("Not set").waitFor();
    await tab_to(page, "Key");
    await page.keyboard.type("  my-sync-key ");
    await page.getByText("Stored").waitFor();
    expect_equal(await calls(page, "set_sync_key"), [{ syncKey: "my-sync-key" }], "key sent once, trimmed");
    expect_equal(await page.getByRole("textbox", { name: "Key" }).inputValue(), "", "field cleared");
    expect_equal(await page.locator("body").innerText().then((t) => t.includes("my-sync-key")), false, "key never shown");
    await tab_to(page, "Password");
    await page.keyboard.type("wrong");
    await tab_to(page, "Push");
    await page.keyboard.press("Enter");
    await page.getByText("Push failed: push failed: wrong password").waitFor();
    await tab_to(page, "Password");
    await page.keyboard.type("hunter2 ");
    await tab_to(page, "Push");
    await page.keyboard.press("Enter");
    await page.getByText("Pushed (version 1).").waitFor();
    await wait_for("facts", async () =>
      (await page.getByTestId("sync-facts").innerText()).includes("2026-12-16T17:30:00Z"));
    expect_equal(await calls(page, "push_sync"), [{ password: "wrong" }, { password: "hunter2 " }], "passwords as typed");
    expect_equal(await page.getByPlaceholder("Sync password").inputValue(), "", "password cleared after the push");
    await page.getByPlaceholder("Sync password").fill("pw");
    await page.getByRole("button", { name: "Pull" }).click();
    await page.getByText("Server has nothing to pull yet.").waitFor();
    expect_equal(await calls(page, "pull_sync"), [{ password: "pw" }], "pull sent");
    await shoot(page, "account");
    await page.getByRole("button", { name: "Clear the stored sync key" }).click();
    await page.getByText("Not set").waitFor();
    expect_equal((await calls(page, "set_sync_key")).at(-1), { syncKey: "" }, "clear sent");
  }, { init: account_fake });

  test("settings.html about: check, progress, ready and restart", async ({ page }) => {
    await emit(page, "navigate-to-section", "about");
    await page.getByRole("heading", { name: "About", level: 1 }).waitFor();
    await wait_for("version", async () => (await page.getByTestId("about-version").innerText()) === "v0.1.15");
    const status = () => page.getByTestId("update-status").innerText();
    expect_equal(await status(), "Check for new releases.", "first status");
    await page.getByRole("button", { name: "Check for updates" }).click();
    await wait_for("preparing", async () => (await status()) === "Version 0.2.0 is available — preparing download.");
    await emit(page, "update-download-progress", { downloaded: 300, total: 400 });
    await wait_for("75%", async () => (await status()) === "Downloading v0.2.0 — 75%");
    await shoot(page, "about-downloading");
    await emit(page, "update-ready");
    await wait_for("ready", async () => (await status()) === "Version 0.2.0 is downloaded and ready.");
    // Both the strip and the card offer the restart; the card's is inside the updates region.
    await page.getByRole("region", { name: "Updates" }).getByRole("button", { name: "Restart now" }).click();
    const dialog = page.getByRole("dialog", { name: "Update to v0.2.0" });
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "Update now" }).click();
    await wait_for("restart", async () => (await calls(page, "restart_for_update")).length === 1);
    expect_equal(await calls(page, "check_for_updates"), [{}], "one check");
    expect_equal(await calls(page, "is_nix_install"), [{}], "nix asked");
  }, { init: account_fake });

  test("settings.html about: feedback by keyboard alone", async ({ page }) => {
    await emit(page, "navigate-to-section", "about");
    await page.getByRole("heading", { name: "About", level: 1 }).waitFor();
    await tab_to(page, "Send feedback");
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Send feedback" });
    await dialog.waitFor();
    await wait_for("text area focused", async () => (await focused(page)) === "Your feedback");
    await dialog.getByText("abcd1234…").waitFor();
    await page.keyboard.type("  Hotkey dies after lock.");
    await page.keyboard.press("Enter");
    await page.keyboard.type("Second line. ");
    await shoot(page, "feedback");
    await tab_to(page, "Send feedback");
    await page.keyboard.press("Enter");
    await dialog.getByText("Thanks — sent.").waitFor();
    const sent = await calls(page, "submit_feedback");
    const locale = await page.evaluate(() => navigator.language);
    expect_equal(sent, [{ body: "Hotkey dies after lock.\nSecond line.", locale }], "feedback sent");
    await page.keyboard.press("Escape");
    await wait_for("closed", async () => (await page.getByRole("dialog").count()) === 0);
    expect_equal(await focused(page), "Send feedback", "focus back on the opener");
  }, { init: account_fake });

  test("settings.html what's new: shown once at load, notes as text, Got it stores the version", async ({ page }) => {
    const dialog = page.getByRole("dialog", { name: "What's new in v0.1.15" });
    await dialog.waitFor();
    expect_equal(await dialog.getByRole("region").evaluateAll((r) => r.map((e) => e.getAttribute("aria-label"))), ["Fixed", "Changed"], "groups");
    expect_equal(await dialog.locator("strong").count(), 2, "bold leads");
    await shoot(page, "whats-new");
    await wait_for("Got it focused", async () => (await focused(page)) === "Got it");
    await page.keyboard.press("Enter");
    await wait_for("closed", async () => (await page.getByRole("dialog").count()) === 0);
    expect_equal(await page.evaluate(() => localStorage.getItem("quillory:last_seen_version")), "0.1.15", "stored");
    await page.reload();
    await page.getByRole("heading", { name: "General", level: 1 }).waitFor();
    await page.waitForTimeout(300);
    expect_equal(await page.getByRole("dialog").count(), 0, "not shown again");
  }, { init: account_fake, before: "window.__show_whats_new = true;" });
}
