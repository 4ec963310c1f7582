// Steps the page tests take as a person at the keyboard would, and their screenshots.
import { join } from "node:path";

// The focused element's accessible name (its aria-label, else its text), or null.
export const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    return e ? e.getAttribute("aria-label") || e.textContent.trim() : null;
  });

// Presses Tab until the element named `name` has the focus; throws after `max` presses.
export async function tab_to(page, name, max = 40) {
  for (let i = 0; i < max; i++) {
    await page.keyboard.press("Tab");
    if ((await focused(page)) === name) return;
  }
  throw new Error(`Tab never reached ${name}`);
}

// A shoot(page, name) that saves `<prefix>-<name>.png` in `shots_dir` once the fonts are in
// and the page has had `settle_ms` to finish its transitions.
export function screenshots(shots_dir, prefix, { settle_ms = 300, full_page = false } = {}) {
  return async (page, name) => {
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(settle_ms);
    await page.screenshot({ path: join(shots_dir, `${prefix}-${name}.png`), ...(full_page ? { fullPage: true } : {}) });
  };
}
