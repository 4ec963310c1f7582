import { afterEach, describe, expect, it } from "vitest";
import { FakeNative } from "../test/fake_native";
import { invoke, join_path, listen, to_asset_url, current_window } from ".";

describe("bridge", () => {
  let native: FakeNative | undefined;
  afterEach(() => native?.uninstall());

  it("sends the command name with its arguments and resolves with the answer", async () => {
    native = new FakeNative().on("plugin:path|join", (args) => (args.paths as string[]).join("/"));
    await expect(join_path("/data", "avatar.png")).resolves.toBe("/data/avatar.png");
    await expect(invoke("start_recording_command")).resolves.toBeNull();
    expect(native.calls).toEqual([
      { cmd: "plugin:path|join", args: { paths: ["/data", "avatar.png"] } },
      { cmd: "start_recording_command", args: {} },
    ]);
  });

  it("rejects with exactly the native error text, as a string", async () => {
    native = new FakeNative().on("get_config", () => {
      throw "state not managed for field `state` on command `get_config`";
    });
    const rejection = await invoke("get_config").catch((e: unknown) => e);
    expect(rejection).toBe("state not managed for field `state` on command `get_config`");
  });

  it("rejects with a string when the native side is missing or answers garbage", async () => {
    await expect(invoke("get_config")).rejects.toBe("native bridge unavailable");
    native = new FakeNative();
    (window as unknown as { webkit: unknown }).webkit = {
      messageHandlers: { quillory: { postMessage: () => Promise.resolve("not json") } },
    };
    const rejection = await current_window().show().catch((e: unknown) => e);
    expect(typeof rejection).toBe("string");
  });

  it("delivers events to listeners until they unsubscribe", async () => {
    native = new FakeNative();
    const seen: unknown[] = [];
    const stop = await listen("audio-level", (e) => seen.push(e));
    native.emit("audio-level", 0.5);
    native.emit("mic-ready");
    stop();
    native.emit("audio-level", 0.7);
    expect(seen).toEqual([{ event: "audio-level", payload: 0.5 }]);
  });

  it("percent-encodes the whole path into the asset URL", () => {
    expect(to_asset_url("/home/a b/.local/share/q/avatar.png")).toBe(
      "quillory-asset://localhost/%2Fhome%2Fa%20b%2F.local%2Fshare%2Fq%2Favatar.png",
    );
  });
});
