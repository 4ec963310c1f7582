import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { OverlayPill } from "./OverlayPill";
import { RecordingIndicator } from "./RecordingIndicator";
import { glow_is_off, pill_animation, pill_shadow, type OverlayStatus } from "./sizes";

const statuses: OverlayStatus[] = ["idle", "recording", "transcribing", "done", "error"];

describe("OverlayPill", () => {
  it.each(statuses)("with an avatar, status %s shows the avatar only while idle, recording or transcribing", (status) => {
    const { container } = render(<OverlayPill status={status} avatarUrl="quillory-asset://localhost/a.png" />);
    const avatar = container.querySelector("img");
    const with_avatar = status === "idle" || status === "recording" || status === "transcribing";
    expect(avatar !== null).toBe(with_avatar);
    if (avatar) expect(avatar.getAttribute("alt")).toBe("");
    expect(container.querySelector(".pill-dot svg") !== null).toBe(status === "done" || status === "error");
    expect(container.querySelector(".pill-spinner") !== null).toBe(status === "transcribing");
  });

  it.each([
    ["small", "28px", "12px"],
    ["medium", "36px", "16px"],
    ["large", "44px", "20px"],
  ] as const)("size %s is %s high with a %s dot", (size, height, dot) => {
    const { container } = render(<OverlayPill status="idle" size={size} />);
    expect((container.firstElementChild as HTMLElement).style.height).toBe(height);
    expect((container.querySelector(".pill-dot") as HTMLElement).style.width).toBe(dot);
  });

  it("a paused pill keeps its dot animation but does not breathe", () => {
    const { container } = render(<OverlayPill status="idle" paused glowEnabled />);
    const pill = container.firstElementChild!;
    expect(pill.className).not.toContain("animate-pill-breathe");
    expect(pill.classList.contains("pill--paused")).toBe(true);
    expect(container.querySelector(".pill-dot")!.classList.contains("animate-dot-pulse-soft")).toBe(true);
  });

  it.each([
    ["recording", "#ff00ff", "rgb(255, 0, 255)"],
    ["recording", "", ""],
    ["recording", null, ""],
    ["transcribing", "#ff00ff", ""],
    ["idle", "#ff00ff", ""],
  ] as const)("in status %s with recording colour %j the dot's own fill is %j", (status, colour, fill) => {
    const { container } = render(<OverlayPill status={status} recordingColor={colour} />);
    expect((container.querySelector(".pill-dot") as HTMLElement).style.backgroundColor).toBe(fill);
  });

  it("still shakes in error with the glow off", () => {
    const { container } = render(<OverlayPill status="error" glowEnabled={false} />);
    expect(container.firstElementChild!.classList.contains("animate-shake")).toBe(true);
  });
});

describe("pill glow", () => {
  it.each([
    [true, "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", true],
    [true, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/120", false],
    [false, "Mozilla/5.0 (Windows NT 10.0)", true],
  ])("glow %s under %s is off: %s", (enabled, agent, off) => {
    expect(glow_is_off(enabled, agent)).toBe(off);
  });

  it("breathes in idle and pulses while recording only with the glow on and not paused", () => {
    expect(pill_animation("idle", false, false)).toBe("animate-pill-breathe");
    expect(pill_animation("recording", false, false)).toBe("animate-pill-record");
    expect(pill_animation("recording", true, false)).toBe("");
    expect(pill_animation("idle", false, true)).toBe("");
    expect(pill_animation("error", true, true)).toBe("animate-shake");
  });

  it("takes the shadow from the first case that holds", () => {
    expect(pill_shadow("done", true, true)).toBe("0 2px 8px rgba(0, 0, 0, 0.45)");
    expect(pill_shadow("done", false, true)).toBe("0 1px 3px rgba(0, 0, 0, 0.55)");
    expect(pill_shadow("error", false, false)).toBe("0 2px 8px rgba(0, 0, 0, 0.45), 0 0 12px rgba(248, 113, 113, 0.40)");
    expect(pill_shadow("recording", false, false)).toBe("0 2px 8px rgba(0, 0, 0, 0.45)");
  });
});

describe("RecordingIndicator", () => {
  it("draws the meter and REC in amber when the recording colour is empty", () => {
    const { container, getByText } = render(<RecordingIndicator level={0.5} color="" />);
    expect(getByText("REC").style.color).toBe("var(--color-amber)");
    const bars = container.querySelectorAll<HTMLElement>(".level-meter__bar");
    expect(bars).toHaveLength(7);
    expect(bars[0].style.backgroundColor).toBe("var(--color-amber)");
  });

  it("uses the recording colour and shows the translate badge", () => {
    const { getByText, getByLabelText } = render(<RecordingIndicator level={0} color="#ff0000" translating />);
    expect(getByText("REC").style.color).toBe("rgb(255, 0, 0)");
    expect(getByLabelText("Output will be translated to English").textContent).toBe("→ EN");
  });

  it("shows the warming state, announced politely, until the microphone is ready", () => {
    const { getByRole, container } = render(<RecordingIndicator level={0.9} micReady={false} />);
    expect(getByRole("status").getAttribute("aria-live")).toBe("polite");
    expect(getByRole("status").textContent).toBe("WARMING");
    expect(container.querySelector(".level-meter")).toBeNull();
  });
});
