// Browser tests of the settings sections Transcription, Overlay and Vocabulary: each flow with
// the exact commands and arguments sent, and keyboard-only use of the dialogs.
import { focused, screenshots, tab_to } from "./page_steps.mjs";

// Runs in the page before its scripts: a stateful stand-in for the model, overlay and
// vocabulary commands. Self-contained, since it is serialised into the page.
export function sections_fake(fake) {
  const config = {
    version: 1,
    hotkeys: [{ name: "primary", binding: "Ctrl+.", mode: "normal" }],
    overlay: {
      avatar_path: null,
      recording_color: "#fbbf24",
      done_color: "#16a34a",
      error_color: "#dc2626",
      size: "medium",
      visibility: { kind: "always-visible" },
      hide_on_fullscreen: false,
      glow_enabled: true,
      positions: { "0": { x: 10, y: 20 } },
    },
    macros: [],
    dictionary: ["kubernetes"],
    post_processing: { auto_capitalize: true, punctuation_words: true, code_mode_lowercase: false },
    model: "base.en",
    transcription_language: null,
    translate_to_english: false,
  };
  const models = [
    { name: "tiny.en", size_mb: 75, status: "not_downloaded" },
    { name: "base.en", size_mb: 142, status: "bundled" },
    { name: "small.en", size_mb: 466, status: "not_downloaded" },
    { name: "base", size_mb: 142, status: "not_downloaded" },
    { name: "large-v9", size_mb: 3000, status: "not_downloaded" },
  ];
  let loaded = true;
  fake.models = models;
  fake.config = config;
  Object.assign(fake.handlers, {
    get_config: () => JSON.parse(JSON.stringify(config)),
    list_models: () => JSON.parse(JSON.stringify(models)),
    get_transcriber_status: () => ({ loaded, model: config.model }),
    set_active_model: ({ name }) => {
      const model = models.find((m) => m.name === name);
      if (!model || model.status === "not_downloaded") throw `Model ${name} is not downloaded`;
      config.model = name;
      loaded = true;
    },
    set_transcription_language: ({ code }) => void (config.transcription_language = code),
    set_translate_to_english: ({ enabled }) => void (config.translate_to_english = enabled),
    update_post_processing: ({ postProcessing }) => void (config.post_processing = postProcessing),
    update_overlay_config: ({ overlay }) => void (config.overlay = overlay),
    upload_avatar: ({ ext }) => `avatar.${ext}`,
    remove_avatar: () => null,
    "plugin:path|resolve_directory": () => "/home/u/.local/share/quillory",
    "plugin:path|join": ({ paths }) => paths.join("/"),
    update_macros: ({ macros }) => {
      if (macros.some((m) => m.pattern === "refuse me")) throw "Could not write the configuration";
      config.macros = macros;
    },
    update_dictionary: ({ dictionary }) => void (config.dictionary = dictionary),
    // The native side compiles with the macro engine; one refused pattern stands for all.
    check_macro_pattern: ({ pattern }) => (pattern === "\\bk8s(" ? "missing closing parenthesis at offset 6" : null),
    get_pending_update: () => null,
  });
}

export function add_settings_sections_tests({ test, wait_for, expect_equal, calls, emit, shots_dir }) {
  const shoot = screenshots(shots_dir, "settings", { full_page: true });
  const count = (locator) => locator.count();

  test("settings.html models: a download followed from its progress events to downloaded, then used", async ({ page }) => {
    await emit(page, "navigate-to-section", "models");
    const badge_of = (name) => ({ innerText: () => page.locator(`[data-model="${name}"] .kit-pill`).last().textContent() });
    await wait_for("cards", async () => (await count(page.locator("[data-model]"))) === 3);
    expect_equal(await badge_of("base.en").innerText(), "Active", "bundled active model");
    expect_equal(await count(page.getByRole("button", { name: "More about small.en" })), 1, "details button");
    await page.getByRole("button", { name: "Download small.en" }).click();
    await wait_for("downloading", async () => (await badge_of("small.en").innerText()) === "Downloading");
    expect_equal(await calls(page, "download_model"), [{ name: "small.en" }], "download sent");
    expect_equal(await page.getByTestId("download-progress").innerText(), "0.0 MB downloaded…", "unknown total");
    await emit(page, "model-download-progress", { name: "small.en", downloaded: 157286400, total: 314572800 });
    await wait_for("half", async () => (await page.getByTestId("download-progress").innerText()) === "150.0 MB / 300.0 MB · 50%");
    expect_equal(await page.getByRole("progressbar", { name: "Downloading small.en" }).getAttribute("aria-valuenow"), "50", "bar");
    await shoot(page, "models-downloading");
    // A refused second download takes away only its own progress.
    await page.getByRole("button", { name: "Download tiny.en" }).click();
    await emit(page, "model-download-error", "tiny.en: a download is already in progress");
    await wait_for("error box", async () => (await count(page.getByTestId("models-error"))) === 1);
    expect_equal(await page.getByTestId("models-error").innerText(), "tiny.en: a download is already in progress", "error text");
    expect_equal(await count(page.getByTestId("download-progress")), 1, "small.en still downloading");
    await page.evaluate(() => (window.__fake.models.find((m) => m.name === "small.en").status = "downloaded"));
    await emit(page, "model-download-complete", { name: "small.en" });
    await wait_for("downloaded", async () => (await badge_of("small.en").innerText()) === "Downloaded");
    expect_equal(await count(page.getByTestId("download-progress")), 0, "progress gone");
    await page.getByRole("button", { name: "Use small.en" }).click();
    await wait_for("active", async () => (await badge_of("small.en").innerText()) === "Active");
    expect_equal(await calls(page, "set_active_model"), [{ name: "small.en" }], "use sent");
    expect_equal(await badge_of("base.en").innerText(), "Bundled", "old model back to bundled");
  }, { init: sections_fake });

  test("settings.html models: the keyboard focus stays on the card through a download and lands on Use", async ({ page }) => {
    await emit(page, "navigate-to-section", "models");
    await wait_for("cards", async () => (await count(page.locator("[data-model]"))) === 3);
    await page.getByRole("button", { name: "Download small.en" }).focus();
    await page.keyboard.press("Enter");
    await wait_for("downloading", async () => (await count(page.getByTestId("download-progress"))) === 1);
    const in_card = () => page.evaluate(() => document.activeElement?.closest("[data-model]")?.getAttribute("data-model") ?? null);
    expect_equal(await in_card(), "small.en", "focus kept in the card while downloading");
    await page.evaluate(() => (window.__fake.models.find((m) => m.name === "small.en").status = "downloaded"));
    await emit(page, "model-download-complete", { name: "small.en" });
    await wait_for("Use focused", async () => (await focused(page)) === "Use small.en");
  }, { init: sections_fake });

  test("settings.html models: multilingual family, language and translate", async ({ page }) => {
    await emit(page, "navigate-to-section", "models");
    await page.getByRole("radio", { name: "Multilingual" }).click();
    // A model without notes: no tagline, no details button, no recommendation.
    await wait_for("multi cards", async () => (await count(page.locator("[data-model]"))) === 2);
    expect_equal(await count(page.getByRole("button", { name: "More about large-v9" })), 0, "no details");
    expect_equal(await count(page.getByText("A multilingual model isn't active yet", { exact: false })), 1, "warning");
    const translate = page.getByRole("checkbox", { name: /Translate to English/ });
    expect_equal(await count(translate), 1, "translate shown for auto-detect");
    await page.getByRole("combobox", { name: "Language" }).selectOption("es");
    await wait_for("language", async () => (await calls(page, "set_transcription_language")).length === 1);
    await translate.check();
    await wait_for("translate", async () => (await calls(page, "set_translate_to_english")).length === 1);
    await page.getByRole("combobox", { name: "Language" }).selectOption("en");
    await wait_for("en hides translate", async () => (await count(translate)) === 0);
    expect_equal(await calls(page, "set_transcription_language"), [{ code: "es" }, { code: "en" }], "languages");
    expect_equal(await calls(page, "set_translate_to_english"), [{ enabled: true }], "translate sent");
    await page.getByRole("combobox", { name: "Language" }).selectOption("__auto__");
    await wait_for("auto", async () => (await calls(page, "set_transcription_language")).length === 3);
    expect_equal((await calls(page, "set_transcription_language"))[2], { code: null }, "auto-detect is null");
    await shoot(page, "models-multilingual");
  }, { init: sections_fake });

  test("settings.html processing: a switch sends the whole record with one key flipped", async ({ page }) => {
    await emit(page, "navigate-to-section", "processing");
    const lower = page.getByRole("switch", { name: "Lowercase Code mode output" });
    await lower.click();
    await wait_for("sent", async () => (await calls(page, "update_post_processing")).length === 1);
    expect_equal(
      await calls(page, "update_post_processing"),
      [{ postProcessing: { auto_capitalize: true, punctuation_words: true, code_mode_lowercase: true } }],
      "record sent",
    );
    expect_equal(await lower.getAttribute("aria-checked"), "true", "shown on");
    // A refusal puts the old record back.
    await page.evaluate(() => (window.__fake.handlers.update_post_processing = () => { throw "disk full"; }));
    await page.getByRole("switch", { name: "Auto-capitalize sentences" }).click();
    await wait_for("toast", async () => (await count(page.getByText("Save failed: disk full"))) === 1);
    expect_equal(await page.getByRole("switch", { name: "Auto-capitalize sentences" }).getAttribute("aria-checked"), "true", "restored");
    await shoot(page, "processing");
  }, { init: sections_fake });

  test("settings.html overlay: opening saves nothing; size, sleep slider, headless and colours", async ({ page }) => {
    await emit(page, "navigate-to-section", "overlay");
    await page.getByRole("radiogroup", { name: "Size" }).waitFor();
    // The loaded colours settle 200 ms later; unchanged, they are not saved and nothing says so.
    await page.waitForTimeout(600);
    expect_equal(await calls(page, "update_overlay_config"), [], "nothing saved on opening");
    expect_equal(await count(page.getByText("Saved just now")), 0, "no save shown");
    await page.getByRole("radio", { name: "Large" }).click();
    await wait_for("first save", async () => (await calls(page, "update_overlay_config")).length === 1);
    const first = (await calls(page, "update_overlay_config"))[0].overlay;
    expect_equal(first.positions, { "0": { x: 10, y: 20 } }, "positions carried along");
    await page.getByRole("radio", { name: "Sleep" }).click();
    const slider = page.getByRole("slider", { name: "Hide after (minutes idle)" });
    await slider.waitFor();
    expect_equal(await slider.inputValue(), "5", "slider starts at 5");
    expect_equal(await page.getByTestId("sleep-minutes").innerText(), "5 min", "minutes text");
    await slider.fill("12");
    await page.getByRole("radio", { name: "Headless" }).click();
    await wait_for("saves", async () => (await calls(page, "update_overlay_config")).length === 4);
    const sent = (await calls(page, "update_overlay_config")).map((c) => [c.overlay.size, c.overlay.visibility]);
    expect_equal(
      sent,
      [
        ["large", { kind: "always-visible" }],
        ["large", { kind: "background-mode", timeout_secs: 300 }],
        ["large", { kind: "background-mode", timeout_secs: 720 }],
        ["large", { kind: "headless" }],
      ],
      "size and visibility",
    );
    expect_equal(await count(slider), 0, "slider hidden for headless");
    // On Linux the glow switch is disabled with its own help text.
    const glow = page.getByRole("switch", { name: "Breathing glow" });
    expect_equal(await glow.isDisabled(), true, "glow disabled");
    expect_equal(await glow.getAttribute("aria-checked"), "true", "stored value shown");
    expect_equal(await count(page.getByText("Not drawn on Linux", { exact: false })), 1, "Linux help");
    // Five quick colour changes send one save with the last colour.
    const colour = page.getByLabel("Recording color");
    for (const c of ["#100000", "#200000", "#300000", "#400000", "#ff0088"]) await colour.fill(c);
    await wait_for("colour save", async () => (await calls(page, "update_overlay_config")).length === 5);
    await page.waitForTimeout(400);
    const all = await calls(page, "update_overlay_config");
    expect_equal(all.length, 5, "one colour save");
    expect_equal(all[4].overlay.recording_color, "#ff0088", "settled colour");
    expect_equal(all[4].overlay.visibility, { kind: "headless" }, "rest of the record kept");
    await shoot(page, "overlay");
  }, { init: sections_fake });

  test("settings.html overlay: avatar refusals send nothing, an accepted file is uploaded whole", async ({ page }) => {
    await emit(page, "navigate-to-section", "overlay");
    const chooser = page.getByTestId("avatar-file");
    await chooser.waitFor({ state: "attached" });
    await page.waitForTimeout(300);
    const before = (await calls(page, "update_overlay_config")).length;
    await chooser.setInputFiles({ name: "big.png", mimeType: "image/png", buffer: Buffer.alloc(6 * 1024 * 1024) });
    await wait_for("too large", async () => (await count(page.getByText("File too large. Max 5 MB."))) === 1);
    await chooser.setInputFiles({ name: "face.bmp", mimeType: "image/bmp", buffer: Buffer.from([1, 2, 3]) });
    await wait_for("format", async () => (await count(page.getByText("Unsupported format. Use: png, jpg, jpeg, webp, gif"))) === 1);
    expect_equal(await calls(page, "upload_avatar"), [], "nothing uploaded");
    expect_equal((await calls(page, "update_overlay_config")).length, before, "nothing saved");
    await chooser.setInputFiles({ name: "Me.Final.PNG", mimeType: "image/png", buffer: Buffer.from([137, 80, 78, 71, 0, 255]) });
    await wait_for("uploaded", async () => (await count(page.getByText("Avatar updated"))) === 1);
    expect_equal(await calls(page, "upload_avatar"), [{ bytes: [137, 80, 78, 71, 0, 255], ext: "png" }], "bytes and ext");
    await wait_for("path saved", async () => (await calls(page, "update_overlay_config")).some((c) => c.overlay.avatar_path === "avatar.png"));
    await wait_for("preview", async () => (await page.getByRole("img", { name: "Avatar preview" }).count()) === 1);
    expect_equal(
      await page.getByRole("img", { name: "Avatar preview" }).getAttribute("src"),
      `quillory-asset://localhost/${encodeURIComponent("/home/u/.local/share/quillory/avatar.png")}`,
      "preview address",
    );
    await page.getByRole("button", { name: "Use default" }).click();
    await wait_for("removed", async () => (await count(page.getByText("Avatar removed"))) === 1);
    expect_equal((await calls(page, "remove_avatar")).length, 1, "remove sent");
    await wait_for("default", async () => (await count(page.getByRole("button", { name: "Use default" }))) === 0);
  }, { init: sections_fake });

  test("settings.html macros: add by keyboard, edit in place, remove with confirmation", async ({ page }) => {
    await emit(page, "navigate-to-section", "macros");
    await page.getByText("No voice macros yet").waitFor();
    await tab_to(page, "Add your first macro", 60);
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Add macro" });
    await dialog.waitFor();
    await wait_for("trigger focused", async () => (await focused(page)) === "Trigger phrase");
    await page.keyboard.type("   ");
    await page.keyboard.press("Enter");
    expect_equal(await calls(page, "update_macros"), [], "blank trigger not saved");
    await page.keyboard.type(" deploy staging ");
    await page.keyboard.press("Tab");
    await page.keyboard.type("npm run deploy:staging");
    await page.keyboard.press("Enter");
    await wait_for("closed", async () => (await count(dialog)) === 0);
    expect_equal(
      await calls(page, "update_macros"),
      [{ macros: [{ pattern: "deploy staging", replacement: "npm run deploy:staging", kind: "exact" }] }],
      "first macro",
    );
    await page.getByRole("button", { name: "+ Add macro" }).click();
    await page.getByRole("textbox", { name: "Trigger phrase" }).fill("\\bk8s(");
    await page.getByRole("textbox", { name: "Replacement" }).fill("kubernetes");
    await page.getByRole("radio", { name: "Regex" }).click();
    // The engine's refusal shows under the field and Save stays refused until the pattern compiles.
    const pattern_error = page.getByTestId("pattern-error");
    await wait_for("pattern refused", async () => (await count(pattern_error)) === 1);
    expect_equal(await pattern_error.innerText(), "missing closing parenthesis at offset 6", "engine's error");
    expect_equal(await page.getByRole("button", { name: "Save" }).isDisabled(), true, "save refused");
    await page.getByRole("textbox", { name: "Trigger phrase" }).press("Enter");
    expect_equal((await calls(page, "update_macros")).length, 1, "Enter does not save it either");
    await page.getByRole("textbox", { name: "Trigger phrase" }).fill("\\bk8s\\b");
    await wait_for("pattern accepted", async () => (await count(pattern_error)) === 0);
    await page.getByRole("button", { name: "Save" }).click();
    await wait_for("two rows", async () => (await count(page.getByRole("button", { name: /^Edit / }))) === 2);
    await page.getByRole("button", { name: "+ Add macro" }).click();
    await page.getByRole("textbox", { name: "Trigger phrase" }).fill("ship it");
    await page.getByRole("textbox", { name: "Replacement" }).fill("git push");
    await page.getByRole("button", { name: "Save" }).click();
    await wait_for("three rows", async () => (await count(page.getByRole("button", { name: /^Edit / }))) === 3);
    await page.getByRole("button", { name: "Edit \\bk8s\\b" }).click();
    await page.getByRole("dialog", { name: "Edit macro" }).waitFor();
    await page.getByRole("textbox", { name: "Replacement" }).fill("k8s cluster");
    await page.getByRole("button", { name: "Save" }).click();
    await wait_for("edited", async () => (await calls(page, "update_macros")).length === 4);
    expect_equal(
      (await calls(page, "update_macros"))[3].macros,
      [
        { pattern: "deploy staging", replacement: "npm run deploy:staging", kind: "exact" },
        { pattern: "\\bk8s\\b", replacement: "k8s cluster", kind: "regex" },
        { pattern: "ship it", replacement: "git push", kind: "exact" },
      ],
      "edited in place",
    );
    await shoot(page, "macros");
    // A refused save keeps the editor open with the text in its error box.
    await page.getByRole("button", { name: "+ Add macro" }).click();
    await page.getByRole("textbox", { name: "Trigger phrase" }).fill("refuse me");
    await page.getByRole("textbox", { name: "Replacement" }).fill("x");
    await page.getByRole("button", { name: "Save" }).click();
    await wait_for("refusal", async () => (await count(page.getByRole("dialog").getByRole("alert"))) === 1);
    expect_equal(await page.getByRole("dialog").getByRole("alert").innerText(), "Could not write the configuration", "refusal");
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Remove deploy staging" }).click();
    const confirm = page.getByRole("dialog", { name: "Remove this macro?" });
    await confirm.waitFor();
    await wait_for("cancel focused", async () => (await focused(page)) === "Cancel");
    await confirm.getByRole("button", { name: "Remove" }).click();
    await wait_for("removed", async () => (await count(page.getByRole("button", { name: /^Edit / }))) === 2);
    expect_equal((await calls(page, "update_macros")).at(-1).macros.map((m) => m.pattern), ["\\bk8s\\b", "ship it"], "removed");
  }, { init: sections_fake });

  test("settings.html dictionary: add, quick-add and remove coalesce into one save", async ({ page }) => {
    await emit(page, "navigate-to-section", "dictionary");
    await page.getByText("1 term").waitFor();
    const entry = page.getByRole("textbox", { name: "New term" });
    await entry.fill("kubectl, terraform, gRPC");
    await entry.press("Enter");
    await entry.fill("KUBERNETES");
    await entry.press("Enter");
    expect_equal(await entry.inputValue(), "", "case duplicate clears the field");
    await page.getByRole("button", { name: /DevOps/ }).click();
    await wait_for("devops added", async () => (await page.getByRole("button", { name: /DevOps/ }).innerText()) === "+ DevOps added");
    expect_equal(await page.getByRole("button", { name: /DevOps/ }).isDisabled(), true, "pack disabled");
    await page.getByRole("button", { name: "Remove kubectl", exact: true }).click();
    // Switching away right after a change still saves it.
    await page.getByRole("tab", { name: "Macros" }).click();
    await wait_for("one save", async () => (await calls(page, "update_dictionary")).length === 1);
    await page.waitForTimeout(600);
    const sent = await calls(page, "update_dictionary");
    expect_equal(sent.length, 1, "coalesced");
    expect_equal(sent[0].dictionary.length, 11, "kubernetes, the comma term and 9 DevOps terms");
    expect_equal(sent[0].dictionary.slice(0, 2), ["kubernetes", "kubectl, terraform, gRPC"], "order");
    expect_equal(sent[0].dictionary.includes("kubectl"), false, "removed term");
    await page.getByRole("tab", { name: "Dictionary" }).click();
    await page.getByText("11 terms").waitFor();
    await shoot(page, "dictionary");
  }, { init: sections_fake });
}
