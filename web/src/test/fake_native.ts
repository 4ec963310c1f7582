// A stand-in for the native shell at the page boundary: answers the WebKit message
// handler the bridge posts to, records every call, and dispatches events the way the
// shell does (window.__QUILLORY__.dispatch). Commands and events are named as the bridge
// declares them, so a test cannot fake a name the native side does not have.
import { act } from "@testing-library/react";
import type { CommandName, EventName } from "../bridge";

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

/** Returns the answer, or throws a string to make the command fail with that text. */
export type Handler = (args: Record<string, unknown>) => unknown;

interface Hooked {
  webkit?: unknown;
  __QUILLORY__?: { dispatch(event: string, payload: unknown): void };
}

export class FakeNative {
  calls: RecordedCall[] = [];
  private handlers = new Map<string, Handler>();

  constructor() {
    const post = (text: string): Promise<string> => {
      const { cmd, args } = JSON.parse(text) as RecordedCall;
      this.calls.push({ cmd, args });
      const handler = this.handlers.get(cmd);
      try {
        const value = handler ? handler(args) : null;
        if (value instanceof Promise) {
          return value.then(
            (ok: unknown) => JSON.stringify({ ok: ok ?? null }),
            (err: unknown) => JSON.stringify({ err }),
          );
        }
        return Promise.resolve(JSON.stringify({ ok: value ?? null }));
      } catch (err) {
        return Promise.resolve(JSON.stringify({ err }));
      }
    };
    (window as unknown as Hooked).webkit = { messageHandlers: { quillory: { postMessage: post } } };
  }

  on(cmd: CommandName, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  calls_of(cmd: CommandName): Array<Record<string, unknown>> {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  count(cmd: CommandName): number {
    return this.calls_of(cmd).length;
  }

  /** Sends an event to the page and lets React apply it. */
  emit(event: EventName, payload: unknown = null): void {
    act(() => {
      (window as unknown as Hooked).__QUILLORY__!.dispatch(event, payload);
    });
  }

  uninstall(): void {
    delete (window as unknown as Hooked).webkit;
  }
}
