// Browser tests of the onboarding page: the whole walk done from the keyboard with the
// native events fired in order, the commands it sends, and a screenshot of every step at
// the window's size (960 × 720).
import { focused, screenshots, tab_to } from "./page_steps.mjs";

// Runs in the page before its scripts: the model commands as a fresh install answers them,
// with the downloaded model becoming loaded once made active. Serialised into the page.
export function onboarding_fake(fake) {
  const models = { "base.en": "not_downloaded", base: "not_downloaded" };
  let loaded = null;
  Object.assign(fake.handlers, {
    list_models: () =>
      Object.entries(models).map(([name, status]) => ({ name, size_mb: 142, url: "", status, local_path: null })),
    get_transcriber_status: () => ({ loaded: loaded !== null, model: loaded ?? "base.en" }),
    set_active_model: ({ name }) => {
      if (models[name] === "not_downloaded") throw `model '${name}' is not downloaded`;
      loaded = name;
    },
  });
  fake.finish_download = (name) => {
    models[name] = "downloaded";
  };
}

export function add_onboarding_tests({ test, wait_for, expect_equal, calls, emit, shots_dir }) {
  const shoot = screenshots(shots_dir, "onboarding", { settle_ms: 350 });
  const shown = (page, text) => wait_for(`"${text}"`, async () => (await page.getByText(text, { exact: true }).count()) > 0);
  const page_commands = (page) =>
    page.evaluate(() => window.__fake.calls.filter((c) => !c.cmd.startsWith("plugin:")).map((c) => c.cmd));
  const primary = (page) => page.getByRole("button", { name: /^(Continue|Finish)$/ });

  test("onboarding.html: the whole walk from the keyboard, events in order, commands sent", async ({ page }) => {
    await shown(page, "Talk to your computer.");
    await wait_for("Continue focused", async () => (await focused(page)) === "Continue");
    expect_equal(await page.locator(".onb-header").innerText(), "QY · 01 / 05\nv0.1.15 · WELCOME", "header");
    await shoot(page, "1-welcome");

    await page.keyboard.press("Enter");
    await shown(page, "Pick your language.");
    expect_equal(await focused(page), "English", "language focus");
    // The choice is a radio group: the arrows move the choice, Tab leaves the group.
    await page.keyboard.press("ArrowRight");
    await shown(page, "Dictation language");
    await shoot(page, "2-language-other");
    await page.keyboard.press("ArrowLeft");
    // Nothing ships with the program: the next step downloads the model, of the catalogue's size.
    await shown(page, "We'll download the English-only base model (~142 MB) on the next step — the fastest path for English.");
    await shoot(page, "2-language");
    expect_equal(
      (await calls(page, "set_transcription_language")).map((a) => a.code),
      ["en", "es", "en"],
      "languages sent",
    );

    await page.keyboard.press("Enter");
    await shown(page, "Speech engine.");
    await wait_for("download asked", async () => (await calls(page, "download_model")).length === 1);
    expect_equal(await calls(page, "download_model"), [{ name: "base.en" }], "download");
    expect_equal(await primary(page).isDisabled(), true, "Continue while downloading");
    await emit(page, "model-download-progress", { name: "base.en", downloaded: 13_107_200, total: 147_951_465 });
    await shown(page, "Downloading 9%");
    await shown(page, "12.5 MB / 141.1 MB");
    await shoot(page, "3-model-downloading");
    await page.evaluate(() => window.__fake.finish_download("base.en"));
    await emit(page, "model-download-complete", { name: "base.en", path: "/data/models/ggml-base.en.bin" });
    await shown(page, "Ready");
    expect_equal(await calls(page, "set_active_model"), [{ name: "base.en" }], "activated model");
    await wait_for("Continue free", async () => !(await primary(page).isDisabled()));
    await shoot(page, "3-model-ready");

    await page.keyboard.press("Enter");
    await shown(page, "Activate Quillory.");
    expect_equal(await focused(page), "Activate Quillory", "activate focus");
    await shoot(page, "4-activate");
    // A hotkey press before activation is not counted.
    await emit(page, "onboarding-hotkey-detected");
    // Continue is disabled here, so Enter presses the focused button.
    await page.keyboard.press("Enter");
    await shown(page, "Try it now");
    await shown(page, "WAITING");
    await shoot(page, "4-exercises-waiting");
    await emit(page, "onboarding-hotkey-detected");
    await shown(page, "✓ DETECTED");
    await emit(page, "audio-level", 0.6);
    await shown(page, "Listening…");
    await shoot(page, "4-exercises-listening");
    await page.waitForTimeout(1100);
    await emit(page, "audio-level", 0.5);
    await shown(page, "Looks great. ✓");
    await emit(page, "transcription-complete", { text: "hello" });
    await shown(page, "Recording stopped. ✓");
    // The practice dictation's words land in the practice field, which keeps the keyboard: a
    // space typed onto Continue would press it.
    await wait_for("practice field focused", async () => (await page.evaluate(() => document.activeElement?.id)) === "onb-practice");
    await shoot(page, "4-exercises-done");
    await tab_to(page, "Continue");

    await page.keyboard.press("Enter");
    await shown(page, "Try it for real.");
    expect_equal(await primary(page).innerText(), "Finish", "last button");
    await shoot(page, "5-realworld");
    await emit(page, "text-injected", "Hello from the rig.");
    await shown(page, "✓ Words injected.");
    await wait_for("Finish focused", async () => (await focused(page)) === "Finish");
    await shoot(page, "5-realworld-done");
    await page.keyboard.press("Enter");
    await wait_for("closed", async () => (await calls(page, "close_onboarding")).length === 1);

    const sent = (await page_commands(page)).filter(
      (c) => c !== "list_models" && c !== "get_transcriber_status" && c !== "get_config",
    );
    expect_equal(
      sent,
      [
        "set_transcription_language",
        "set_transcription_language",
        "set_transcription_language",
        "download_model",
        "set_active_model",
        "activate_overlay_from_onboarding",
        "open_settings_window",
        "close_onboarding",
      ],
      "commands in order",
    );
  }, { init: onboarding_fake });

  test("onboarding.html: a failed download shows Retry, and Escape goes back", async ({ page }) => {
    await page.evaluate(() => {
      window.__fake.handlers.download_model = () => {
        throw "network: connection refused";
      };
    });
    await shown(page, "Talk to your computer.");
    await page.keyboard.press("Enter");
    await shown(page, "Pick your language.");
    await page.keyboard.press("Enter");
    await shown(page, "Download failed");
    await shown(page, "network: connection refused");
    await shoot(page, "3-model-failed");
    expect_equal(await primary(page).isDisabled(), false, "Continue after a failure");
    await page.getByRole("button", { name: "Retry" }).focus();
    await page.keyboard.press("Space");
    await wait_for("retried", async () => (await calls(page, "download_model")).length === 2);
    await page.keyboard.press("Escape");
    await shown(page, "Pick your language.");
  }, { init: onboarding_fake });

  test("onboarding.html: with no network the model step says what to do and where the file goes", async ({ page }) => {
    await page.evaluate(() => {
      window.__fake.handlers.download_model = () => {
        throw "base.en: https://models.invalid/ggml-base.en.bin: Dns Failed: Could not resolve host: models.invalid";
      };
      window.__fake.handlers["plugin:path|resolve_directory"] = () => "/home/u/.local/share/org.quillory.dictation";
      window.__fake.handlers["plugin:path|join"] = ({ paths }) => paths.join("/");
    });
    await shown(page, "Talk to your computer.");
    await page.keyboard.press("Enter");
    await shown(page, "Pick your language.");
    await page.keyboard.press("Enter");
    await shown(page, "Couldn't reach the download server. This computer seems to be offline, or the server can't be found.");
    await shown(page, "Check your internet connection, then press Retry.");
    const help = page.getByTestId("model-help");
    expect_equal((await help.innerText()).includes("models.invalid"), false, "no raw address");
    expect_equal((await help.innerText()).includes("Dns Failed"), false, "no raw error");
    expect_equal(
      await page.getByTestId("models-folder").innerText(),
      "/home/u/.local/share/org.quillory.dictation/models",
      "models folder",
    );
    expect_equal((await help.innerText()).includes("ggml-base.en.bin"), true, "file name");
    expect_equal(await page.getByRole("button", { name: "Copy path" }).count(), 1, "copy button");
    expect_equal(
      (await help.innerText()).includes("Dictation won't work until a speech model is there."),
      true,
      "going on without a model is explained",
    );
    await shoot(page, "3-model-offline");
    // The file put there by hand, Refresh loads it.
    await page.evaluate(() => window.__fake.finish_download("base.en"));
    await page.getByRole("button", { name: "Refresh" }).click();
    await wait_for("activated", async () => (await calls(page, "set_active_model")).length === 1);
    await shown(page, "Ready");
    expect_equal(await help.count(), 0, "help gone");
  }, { init: onboarding_fake });
}
