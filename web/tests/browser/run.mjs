#!/usr/bin/env node
// Browser tests of the built pages: Debian's chromium driven by playwright-core, the
// pages served from web/dist on a loopback port, the native shell replaced by
// fake_native.js. Usage: node tests/browser/run.mjs [--junit FILE] [--shots DIR] [--dist DIR]
import { spawnSync } from "node:child_process";
import { createServer } from "node:http";
import { mkdirSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { add_settings_sections_tests } from "./settings_sections_tests.mjs";
import { add_settings_tests } from "./settings_tests.mjs";
import { add_account_about_tests } from "./account_about_tests.mjs";
import { add_onboarding_tests } from "./onboarding_tests.mjs";
import { add_contrast_tests } from "./contrast_tests.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, "../..");
// --dist DIR tests pages built elsewhere; by default the pages are built afresh into web/dist.
const given_dist = process.argv.includes("--dist");

function arg(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 && process.argv[i + 1] ? resolve(process.argv[i + 1]) : fallback;
}
const junit_file = arg("--junit", null);
const dist = arg("--dist", join(web, "dist"));
const shots_dir = arg("--shots", join(web, "test-results", "browser"));
// --only TEXT runs the tests whose name holds TEXT.
const only = process.argv.includes("--only") ? process.argv[process.argv.indexOf("--only") + 1] : null;

const MIME = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".png": "image/png",
};

function serve() {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
    const file = normalize(join(dist, path === "/" ? "index.html" : path));
    if (!file.startsWith(dist + sep) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      "content-type": MIME[extname(file)] ?? "application/octet-stream",
      // As strict as the app's own: no inline script or style, nothing from elsewhere.
      "content-security-policy":
        "default-src 'self'; script-src 'self'; style-src 'self'; font-src 'self'; " +
        "img-src 'self' quillory-asset: data: blob:; object-src 'none'; base-uri 'none'",
    });
    response.end(readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, "127.0.0.1", () => ok(server)));
}

async function wait_for(what, check, timeout_ms = 3000) {
  const end = Date.now() + timeout_ms;
  let last;
  while (Date.now() < end) {
    last = await check();
    if (last) return last;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error(`timed out waiting for ${what}`);
}

function expect_equal(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

const fake_script = readFileSync(join(here, "fake_native.js"), "utf8");

async function open_page(browser, base, file, { viewport = { width: 200, height: 56 }, before } = {}) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: 1 });
  if (before) await context.addInitScript(before);
  await context.addInitScript(fake_script);
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  await page.goto(`${base}/${file}`);
  return { page, context, problems };
}

const calls = (page, cmd) =>
  page.evaluate((c) => window.__fake.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
const emit = (page, event, payload = null) =>
  page.evaluate(([e, p]) => window.__QUILLORY__.dispatch(e, p), [event, payload]);
const pill_text = (page) => page.locator(".overlay-pill").innerText();

const tests = [];
/** options.overlay: overlay settings the fake answers from the first get_config on. */
const test = (name, fn, options = {}) => tests.push({ name, fn, options });

test("overlay follows the recorder events from idle to done", async ({ page }) => {
  await wait_for("idle pill", async () => (await page.locator(".overlay-pill").count()) === 1);
  expect_equal(await pill_text(page), "Idle", "idle text");
  expect_equal(
    await page.locator(".overlay-pill").getAttribute("aria-label"),
    "Click or press Ctrl+. to start dictation",
    "idle label",
  );
  // "Idle" must read as a state, not as disabled: at least 4.5:1 against the pill it stands on.
  const contrast = await page.evaluate(() => {
    const rgba = (text) => text.match(/[\d.]+/g).map(Number);
    const [r, g, b, a = 1] = rgba(getComputedStyle(document.querySelector(".overlay-label--idle")).color);
    const [pr, pg, pb] = rgba(getComputedStyle(document.querySelector(".overlay-pill")).backgroundColor);
    const channel = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
    const luminance = (x, y, z) => 0.2126 * channel(x) + 0.7152 * channel(y) + 0.0722 * channel(z);
    const text = luminance(r * a + pr * (1 - a), g * a + pg * (1 - a), b * a + pb * (1 - a));
    const ground = luminance(pr, pg, pb);
    return (Math.max(text, ground) + 0.05) / (Math.min(text, ground) + 0.05);
  });
  if (!(contrast >= 4.5)) throw new Error(`idle text contrast ${contrast.toFixed(2)}:1 is below 4.5:1`);
  await emit(page, "recording-started", { translate: false });
  await wait_for("warming", async () => (await pill_text(page)) === "WARMING");
  await emit(page, "mic-ready");
  await emit(page, "audio-level", 0.25);
  await wait_for("REC", async () => (await pill_text(page)) === "REC");
  const scales = await page.locator(".level-meter__bar").evaluateAll((bars) => bars.map((b) => b.dataset.scale));
  expect_equal(scales.map((s) => Number(s).toFixed(3)), ["0.425", "0.475", "0.525", "0.575", "0.525", "0.475", "0.425"], "meter");
  await emit(page, "recording-stopped");
  await wait_for("transcribing", async () => (await pill_text(page)) === "Transcribing…");
  await emit(page, "transcription-complete", { text: "hello" });
  await wait_for("done", async () => (await pill_text(page)) === "Done");
  await wait_for("idle again", async () => (await pill_text(page)) === "Idle", 4000);
});

test("an error text is shown as text, never as markup", async ({ page }) => {
  await wait_for("pill", async () => (await page.locator(".overlay-pill").count()) === 1);
  const hostile = '<img src=x onerror="window.__pwned=1"><b>bold</b>';
  await emit(page, "transcription-error", hostile);
  await wait_for("error shown", async () => (await pill_text(page)) === hostile);
  expect_equal(await page.locator(".overlay-pill img, .overlay-pill b").count(), 0, "elements from the text");
  expect_equal(await page.evaluate(() => window.__pwned ?? null), null, "script ran");
  expect_equal(await page.locator(".overlay-pill").getAttribute("title"), hostile, "tooltip");
  await page.keyboard.press("Escape");
  await wait_for("idle after Escape", async () => (await pill_text(page)) === "Idle");
});

test("a click starts in idle and stops while recording; Escape stops", async ({ page }) => {
  const pill = page.locator(".overlay-pill");
  await wait_for("pill", async () => (await pill.count()) === 1);
  await pill.click();
  await wait_for("start call", async () => (await calls(page, "start_recording_command")).length === 1);
  // The page changes state only on events, never on the command's answer.
  expect_equal(await pill_text(page), "Idle", "state after click");
  await emit(page, "recording-started", { translate: true });
  await emit(page, "mic-ready");
  await wait_for("translate badge", async () => (await page.locator(".translate-badge").count()) === 1);
  await pill.click();
  await wait_for("stop call", async () => (await calls(page, "stop_recording_command")).length === 1);
  await page.keyboard.press("Escape");
  await wait_for("stop by Escape", async () => (await calls(page, "stop_recording_command")).length === 2);
  await pill.click({ button: "right" });
  await page.waitForTimeout(100);
  expect_equal((await calls(page, "start_recording_command")).length, 1, "right click starts nothing");
});

test("an activation without the pointer toggles once and moves no focus", async ({ page }) => {
  const pill = page.locator(".overlay-pill");
  await wait_for("pill", async () => (await pill.count()) === 1);
  // What an accessibility "press" and a keyboard activation dispatch: a click no pointer made.
  await pill.evaluate((element) => element.click());
  await wait_for("start call", async () => (await calls(page, "start_recording_command")).length === 1);
  expect_equal(await page.evaluate(() => document.activeElement === document.body), true, "focus stays put");
  await emit(page, "recording-started", { translate: false });
  await emit(page, "mic-ready");
  await pill.focus();
  await page.keyboard.press("Enter");
  await wait_for("stop call", async () => (await calls(page, "stop_recording_command")).length === 1);
  await page.waitForTimeout(100);
  expect_equal((await calls(page, "start_recording_command")).length, 1, "one start only");
});

test("a drag moves the window to its snapped place and saves it per monitor", async ({ page }) => {
  await page.evaluate(() => {
    const m0 = { name: null, position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1 };
    const m1 = { name: null, position: { x: 1920, y: 0 }, size: { width: 1280, height: 1024 }, scaleFactor: 1 };
    Object.assign(window.__fake.answers, {
      "plugin:window|outer_position": { ok: { x: 1920 + 5, y: 1024 - 56 - 3 } },
      "plugin:window|outer_size": { ok: { width: 200, height: 56 } },
      "plugin:window|current_monitor": { ok: m1 },
      "plugin:window|available_monitors": { ok: [m0, m1] },
    });
  });
  const box = await wait_for("pill box", () => page.locator(".overlay-pill").boundingBox());
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 10, y + 3, { steps: 3 });
  await page.mouse.up();
  await wait_for("saved", async () => (await calls(page, "set_overlay_position")).length === 1);
  expect_equal(await calls(page, "plugin:window|start_dragging"), [{}], "one drag start");
  expect_equal(await calls(page, "plugin:window|set_position"), [{ x: 1936, y: 1024 - 56 - 16 }], "moved");
  expect_equal(
    await calls(page, "set_overlay_position"),
    [{ monitorId: "idx-1", x: 1936, y: 1024 - 56 - 16 }],
    "saved position",
  );
  expect_equal((await calls(page, "start_recording_command")).length, 0, "a drag is no click");
});

test("the overlay document stays transparent around the pill", async ({ page }) => {
  await wait_for("pill", async () => (await page.locator(".overlay-pill").count()) === 1);
  const backgrounds = await page.evaluate(() =>
    [document.documentElement, document.body, document.getElementById("root")].map(
      (e) => getComputedStyle(e).backgroundColor,
    ),
  );
  expect_equal(backgrounds, ["rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)"], "backgrounds");
  const font = await page.evaluate(async () => {
    await document.fonts.ready;
    return document.fonts.check("600 11px Inter");
  });
  expect_equal(font, true, "bundled Inter loaded");
});

for (const size of ["small", "medium", "large"]) {
  test(`screenshots of every state, ${size}`, async ({ page }) => {
    await wait_for("pill", async () => (await page.locator(".overlay-pill").count()) === 1);
    await page.evaluate(() => document.fonts.ready);
    const shoot = async (state) => {
      await page.waitForTimeout(350);
      await page.screenshot({ path: join(shots_dir, `overlay-${size}-${state}.png`), omitBackground: true });
    };
    await shoot("idle");
    await emit(page, "recording-started", { translate: false });
    await shoot("warming");
    await emit(page, "mic-ready");
    await emit(page, "audio-level", 0.3);
    await shoot("recording");
    await emit(page, "recording-stopped");
    await shoot("transcribing");
    await emit(page, "transcription-complete", { text: "x" });
    await shoot("done");
    await emit(page, "transcription-error", "No microphone found");
    await shoot("error");
    await emit(page, "overlay-paused");
    await shoot("paused");
  }, { overlay: { size } });
}

add_settings_tests({ test, wait_for, expect_equal, calls, emit, shots_dir });
add_settings_sections_tests({ test, wait_for, expect_equal, calls, emit, shots_dir });
add_account_about_tests({ test, wait_for, expect_equal, calls, emit, shots_dir });
add_onboarding_tests({ test, wait_for, expect_equal, calls, emit, shots_dir });
add_contrast_tests({ test, wait_for, expect_equal, emit });

for (const [file, title] of [
  ["settings.html", "Quillory Settings"],
  ["onboarding.html", "Welcome to Quillory"],
]) {
  test(`${file} loads with its title`, async ({ page }) => {
    await wait_for("heading", async () => (await page.locator("h1").count()) > 0);
    expect_equal(await page.title(), title, "title");
    await wait_for("version", async () => (await page.getByTestId("version").innerText()) === "v0.1.15");
    const logo = await page.locator("img.logo, img.settings-nav__logo").evaluate((img) => img.complete && img.naturalWidth);
    expect_equal(logo, 1537, "logo loaded");
    await page.screenshot({ path: join(shots_dir, file.replace(".html", ".png")) });
  });
}

function page_of(name) {
  if (name.startsWith("settings.html")) return { file: "settings.html", viewport: { width: 1280, height: 800 } };
  if (name.startsWith("onboarding.html")) return { file: "onboarding.html", viewport: { width: 960, height: 720 } };
  return { file: "index.html", viewport: { width: 200, height: 56 } };
}

function xml(text) {
  return String(text).replace(/[<>&"]/g, (c) => ({ "<": "&lt;", ">": "&gt;", "&": "&amp;", '"': "&quot;" })[c]);
}

async function main() {
  if (!given_dist) {
    const built = spawnSync("npm", ["run", "build"], { cwd: web, stdio: "inherit" });
    if (built.status !== 0) throw new Error("page build failed");
  }
  mkdirSync(shots_dir, { recursive: true });
  const server = await serve();
  const base = `http://127.0.0.1:${server.address().port}`;
  // playwright-core gives chromium a fresh, empty --user-data-dir of its own for each launch.
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    timeout: 30000,
  });
  const results = [];
  try {
    for (const { name, fn, options } of tests.filter((t) => only === null || t.name.includes(only))) {
      const started = Date.now();
      const { file, viewport } = page_of(name);
      const before =
        [
          options.overlay ? `window.__fake_overlay = ${JSON.stringify(options.overlay)};` : "",
          options.init ? `window.__fake_init = ${options.init.toString()};` : "",
          options.before ?? "",
        ].join("\n") || undefined;
      const { page, context, problems } = await open_page(browser, base, file, { viewport, before });
      let failure = null;
      try {
        await Promise.race([
          fn({ page }),
          // A guard against a hung page, not a speed goal: the longest flows type and save many
          // times and need headroom on a slower machine.
          new Promise((_, reject) => setTimeout(() => reject(new Error("test timed out after 60 s")), 60000)),
        ]);
        const violations = await page.evaluate(() => window.__fake.violations);
        if (violations.length) problems.push(...violations.map((v) => `CSP refused ${v}`));
        if (problems.length) throw new Error(`page errors: ${problems.join("; ")}`);
      } catch (error) {
        failure = error instanceof Error ? error.message : String(error);
      }
      await context.close();
      const seconds = (Date.now() - started) / 1000;
      results.push({ name, failure, seconds });
      console.log(`${failure ? "FAIL" : "ok  "} ${name}${failure ? `\n     ${failure}` : ""}`);
    }
  } finally {
    await browser.close();
    server.close();
  }
  const failed = results.filter((r) => r.failure).length;
  console.log(`browser: ${results.length - failed} passed, ${failed} failed`);
  if (junit_file) {
    mkdirSync(dirname(junit_file), { recursive: true });
    const total = results.reduce((t, r) => t + r.seconds, 0);
    const cases = results
      .map(
        (r) =>
          `  <testcase classname="browser" name="${xml(r.name)}" time="${r.seconds.toFixed(3)}">` +
          (r.failure ? `<failure message="${xml(r.failure)}">${xml(r.failure)}</failure>` : "") +
          `</testcase>`,
      )
      .join("\n");
    writeFileSync(
      junit_file,
      `<?xml version="1.0" encoding="UTF-8"?>\n<testsuites>\n<testsuite name="browser" tests="${results.length}" failures="${failed}" errors="0" skipped="0" time="${total.toFixed(3)}">\n${cases}\n</testsuite>\n</testsuites>\n`,
    );
  }
  return failed === 0 ? 0 : 1;
}

main().then(
  (code) => process.exit(code),
  (error) => {
    console.error(error);
    process.exit(2);
  },
);
