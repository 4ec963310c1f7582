// Contrast of the settings and onboarding windows, measured on the computed colours Chromium
// paints: every text at least 4.5:1 against what is behind it, every keyboard focus indicator at
// least 3:1 against what surrounds it (WCAG 2.2, 1.4.3 and 1.4.11). Disabled controls and
// decoration hidden from assistive tools are not judged, as those criteria exempt them.
import { onboarding_fake } from "./onboarding_tests.mjs";
import { sections_fake } from "./settings_sections_tests.mjs";

// Runs in the page. Answers the texts below `min_text` and, when `ring` is set, the focused
// element's indicator measured against the background around it.
function audit({ min_text, ring }) {
  // Judge the end state of every transition (a focus ring fades in), not a frame on the way.
  for (const animation of document.getAnimations()) {
    if (animation.effect?.getComputedTiming().iterations !== Infinity) animation.finish();
  }
  const parse = (text) => {
    const m = /rgba?\(([^)]+)\)/.exec(text ?? "");
    if (!m) return null;
    const parts = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1];
  };
  const over = (top, bottom) => [0, 1, 2].map((i) => top[i] * top[3] + bottom[i] * (1 - top[3])).concat(1);
  const luminance = (c) => {
    const f = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]);
  };
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  const canvas = parse(getComputedStyle(document.documentElement).getPropertyValue("background-color")) ?? [10, 10, 10, 1];
  const base = canvas[3] > 0 ? canvas : [10, 10, 10, 1];
  const chain = (el) => {
    const list = [];
    for (let e = el; e && e.nodeType === 1; e = e.parentElement) list.push(e);
    return list.reverse();
  };
  const background = (el) =>
    chain(el).reduce((bg, e) => {
      const c = parse(getComputedStyle(e).backgroundColor);
      return c && c[3] > 0 ? over(c, bg) : bg;
    }, [...base]);
  const opacity = (el) => chain(el).reduce((o, e) => o * Number(getComputedStyle(e).opacity), 1);
  const exempt = (el) => el.closest("[disabled], [aria-disabled='true'], [aria-hidden='true']") !== null;
  const describe = (el, text) => `${el.tagName.toLowerCase()}.${[...el.classList].join(".")} "${text.slice(0, 40)}"`;

  if (ring) {
    const el = document.activeElement;
    if (!el || el === document.body) return [];
    const style = getComputedStyle(el);
    let colour = null;
    if (style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0) colour = parse(style.outlineColor);
    // A ring drawn as box-shadow is a layer without blur; the outermost such layer is what meets
    // the surroundings (a soft glow beside it is no indicator).
    const rings = (style.boxShadow.match(/rgba?\([^)]+\)[^,]*/g) ?? [])
      .map((layer) => ({ colour: parse(layer), sizes: layer.replace(/rgba?\([^)]+\)/, "").trim().split(/\s+/).map(parseFloat) }))
      .filter(({ sizes }) => sizes.length >= 4 && sizes[2] === 0 && sizes[3] > 0)
      .sort((a, b) => b.sizes[3] - a.sizes[3]);
    if (!colour && rings.length > 0) colour = rings[0].colour;
    const name = describe(el, el.getAttribute("aria-label") || el.textContent.trim());
    if (!colour) return [`${name}: no focus indicator`];
    const around = background(el.parentElement ?? el);
    const value = ratio(over(colour, around), around);
    return value >= 3 ? [] : [`${name}: indicator ${value.toFixed(2)}:1`];
  }

  const low = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.trim();
    const el = node.parentElement;
    if (!text || !el || exempt(el)) continue;
    const style = getComputedStyle(el);
    if (style.visibility !== "visible" || el.getClientRects().length === 0) continue;
    const bg = background(el);
    const fg = parse(style.color);
    if (!fg) continue;
    const painted = over([fg[0], fg[1], fg[2], fg[3] * opacity(el)], bg);
    const value = ratio(painted, bg);
    if (value < min_text) low.push(`${describe(el, text)}: ${value.toFixed(2)}:1`);
  }
  return low;
}

export function add_contrast_tests({ test, expect_equal, emit, wait_for }) {
  const texts = (page) => page.evaluate(audit, { min_text: 4.5, ring: false });
  // Tabs through the page and judges the indicator of every control it reaches.
  async function rings(page, presses) {
    const low = new Set();
    for (let i = 0; i < presses; i++) {
      await page.keyboard.press("Tab");
      for (const line of await page.evaluate(audit, { min_text: 4.5, ring: true })) low.add(line);
    }
    return [...low];
  }

  test("settings.html contrast: texts and focus indicators of every section and the hotkey dialog", async ({ page }) => {
    const low = [];
    for (const target of ["general", "audio", "hotkeys", "models", "processing", "overlay", "macros", "dictionary", "sync", "about"]) {
      await emit(page, "navigate-to-section", target);
      await page.waitForTimeout(300);
      low.push(...(await texts(page)).map((line) => `${target}: ${line}`));
      low.push(...(await rings(page, 25)).map((line) => `${target}: ${line}`));
    }
    await emit(page, "navigate-to-section", "hotkeys");
    await page.getByRole("button", { name: "+ Add hotkey" }).first().click();
    await page.getByRole("dialog", { name: "Add hotkey" }).waitFor();
    await page.waitForTimeout(300);
    low.push(...(await texts(page)).map((line) => `hotkey dialog: ${line}`));
    low.push(...(await rings(page, 12)).map((line) => `hotkey dialog: ${line}`));
    expect_equal([...new Set(low)], [], "below the contrast minimum");
  }, { init: sections_fake });

  test("onboarding.html contrast: texts and focus indicators of each step, the failed model and idle exercises", async ({ page }) => {
    await page.evaluate(() => {
      window.__fake.handlers.download_model = () => {
        throw "base.en: https://models.invalid/ggml-base.en.bin: Dns Failed: Could not resolve host: models.invalid";
      };
      window.__fake.handlers["plugin:path|resolve_directory"] = () => "/home/u/.local/share/org.quillory.dictation";
      window.__fake.handlers["plugin:path|join"] = ({ paths }) => paths.join("/");
    });
    const low = [];
    const judge = async (label) => {
      await page.waitForTimeout(400);
      low.push(...(await texts(page)).map((line) => `${label}: ${line}`));
      low.push(...(await rings(page, 10)).map((line) => `${label}: ${line}`));
    };
    const go_on = () => page.getByRole("button", { name: "Continue" }).click();
    await page.getByText("Talk to your computer.").waitFor();
    await judge("welcome");
    await go_on();
    await page.getByText("Pick your language.").waitFor();
    await judge("language");
    await go_on();
    await page.getByText("Check your internet connection, then press Retry.").waitFor();
    await judge("model failed");
    await go_on();
    await page.getByRole("button", { name: "Activate Quillory" }).click();
    await page.getByText("Try it now").waitFor();
    await judge("exercises");
    await wait_for("exercises shown", async () => (await page.locator(".onb-exercise--idle").count()) === 2);
    expect_equal([...new Set(low)], [], "below the contrast minimum");
  }, { init: onboarding_fake });
}
