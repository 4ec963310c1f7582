import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeNative } from "../../test/fake_native";
import { SaveIndicator } from "../../shared/kit/SaveIndicator";
import { SaveStateProvider } from "../../shared/kit/SaveStateProvider";
import { ToastProvider } from "../../shared/kit/ToastProvider";
import { AccountSection } from "./AccountSection";

vi.setConfig({ testTimeout: 30_000 });

let native: FakeNative;
let config: Record<string, unknown>;

function mount() {
  return render(
    <ToastProvider>
      <SaveStateProvider>
        <SaveIndicator />
        <AccountSection />
      </SaveStateProvider>
    </ToastProvider>,
  );
}
const key_field = () => screen.getByRole("textbox", { name: "Key" }) as HTMLInputElement;
const password_field = () => screen.getByPlaceholderText("Sync password") as HTMLInputElement;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

beforeEach(() => {
  config = { sync_key: null, sync_version: 0, sync_last_push_at: null, sync_last_pull_at: null };
  native = new FakeNative()
    .on("get_config", () => structuredClone(config))
    .on("set_sync_key", ({ syncKey }) => {
      config.sync_key = syncKey === "" ? null : syncKey;
    });
});
afterEach(() => {
  native.uninstall();
  vi.useRealTimers();
});

describe("sync key", () => {
  it("typing and erasing within 600 ms still saves the last non-blank text, trimmed; the key is never shown", async () => {
    mount();
    await screen.findByText("Not set");
    expect(button("Push").disabled).toBe(true);
    vi.useFakeTimers();
    fireEvent.change(key_field(), { target: { value: "  secret-sync-key  " } });
    act(() => vi.advanceTimersByTime(300));
    fireEvent.change(key_field(), { target: { value: "" } });
    act(() => vi.advanceTimersByTime(299));
    expect(native.count("set_sync_key")).toBe(0);
    act(() => vi.advanceTimersByTime(1));
    vi.useRealTimers();
    await screen.findByText("Stored");
    expect(native.calls_of("set_sync_key")).toEqual([{ syncKey: "secret-sync-key" }]);
    expect(key_field().value).toBe("");
    expect(key_field().placeholder).toBe("Replace the stored key (optional)");
    expect(document.body.textContent).not.toContain("secret-sync-key");
    await waitFor(() => expect(screen.getByTestId("save-indicator").textContent).toContain("Saved"));
  });

  it("each keystroke restarts the wait: one save, of the last text", async () => {
    mount();
    await screen.findByText("Not set");
    vi.useFakeTimers();
    for (const text of ["a", "ab", "abc"]) {
      fireEvent.change(key_field(), { target: { value: text } });
      act(() => vi.advanceTimersByTime(500));
    }
    act(() => vi.advanceTimersByTime(100));
    vi.useRealTimers();
    await waitFor(() => expect(native.calls_of("set_sync_key")).toEqual([{ syncKey: "abc" }]));
  });

  it("a failed save keeps the text and says so", async () => {
    native.on("set_sync_key", () => {
      throw "save config: disk full";
    });
    mount();
    await screen.findByText("Not set");
    fireEvent.change(key_field(), { target: { value: "k1" } });
    await screen.findByText("Couldn't save the sync key: save config: disk full", undefined, { timeout: 3000 });
    expect(key_field().value).toBe("k1");
    expect(screen.getByText("Not set")).toBeTruthy();
  });

  it("Clear removes a stored key", async () => {
    config.sync_key = "stored-key";
    mount();
    await screen.findByText("Stored");
    fireEvent.click(button("Clear the stored sync key"));
    await screen.findByText("Not set");
    expect(native.calls_of("set_sync_key")).toEqual([{ syncKey: "" }]);
  });
});

describe("push and pull", () => {
  beforeEach(() => {
    config.sync_key = "stored-key";
  });

  it("with a key stored a one-space password enables them and is sent as typed; the note, version and times follow", async () => {
    native.on("push_sync", () => {
      config.sync_version = 7;
      config.sync_last_push_at = "2026-12-16T17:00:00Z";
      return 7;
    });
    mount();
    await screen.findByText("Stored");
    expect(button("Push").disabled).toBe(true);
    fireEvent.change(password_field(), { target: { value: " " } });
    expect(button("Push").disabled).toBe(false);
    expect(button("Pull").disabled).toBe(false);
    fireEvent.click(button("Push"));
    await waitFor(() => expect(screen.getByTestId("sync-note").textContent).toBe("Pushed (version 7)."));
    expect(native.calls_of("push_sync")).toEqual([{ password: " " }]);
    await waitFor(() => expect(screen.getByTestId("sync-facts").textContent).toBe(
      "Local version: 7Last push: 2026-12-16T17:00:00ZLast pull: —",
    ));
    expect(password_field().value).toBe("");
  });

  it.each<[string, boolean, string]>([
    ["true", true, "Pulled and merged."],
    ["false", false, "Server has nothing to pull yet."],
  ])("a pull answered %s", async (_name, answer, note) => {
    native.on("pull_sync", () => answer);
    mount();
    await screen.findByText("Stored");
    fireEvent.change(password_field(), { target: { value: "pw" } });
    fireEvent.click(button("Pull"));
    await waitFor(() => expect(screen.getByTestId("sync-note").textContent).toBe(note));
    expect(native.calls_of("pull_sync")).toEqual([{ password: "pw" }]);
  });

  it("both are disabled and read Pushing… while one runs; a failure toasts and leaves no note", async () => {
    let fail: (e: unknown) => void = () => undefined;
    native.on("push_sync", () => new Promise((_, reject) => (fail = reject)));
    mount();
    await screen.findByText("Stored");
    fireEvent.change(password_field(), { target: { value: "pw" } });
    fireEvent.click(button("Push"));
    await screen.findByRole("button", { name: "Pushing…" });
    expect(button("Pushing…").disabled).toBe(true);
    expect(button("Pull").disabled).toBe(true);
    const reads = native.count("get_config");
    await act(async () => fail("push failed: decrypt failed: wrong password?"));
    await screen.findByText("Push failed: push failed: decrypt failed: wrong password?");
    expect(screen.queryByTestId("sync-note")).toBeNull();
    expect(native.count("get_config")).toBe(reads);
    expect(button("Push").textContent).toBe("Push");
  });
});
