import { render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { FakeNative } from "../../test/fake_native";
import { NoModelNotice } from "./NoModelNotice";

let native: FakeNative;

beforeEach(() => {
  native = new FakeNative()
    .on("plugin:path|resolve_directory", () => "/home/u/.local/share/org.quillory.dictation")
    .on("plugin:path|join", (args) => (args.paths as string[]).join("/"));
});

describe("NoModelNotice", () => {
  it("says why a model file that was there is not in use, as the program gives it", async () => {
    const problem = "the model file stopped Quillory while it was loading at the last start";
    native.on("get_transcriber_status", () => ({ loaded: false, model: "base.en", problem }));
    render(<NoModelNotice onOpenModels={() => undefined} />);
    const reason = await screen.findByTestId("model-problem");
    expect(reason.textContent).toBe(`The speech model was not loaded: ${problem}.`);
    expect(screen.getByTestId("no-model-notice").textContent).toContain("Download one");
  });

  it("says nothing of a reason when the model is only missing", async () => {
    native.on("get_transcriber_status", () => ({ loaded: false, model: "base.en" }));
    render(<NoModelNotice onOpenModels={() => undefined} />);
    await screen.findByTestId("no-model-notice");
    await waitFor(() => expect(screen.queryByTestId("model-problem")).toBeNull());
  });
});
