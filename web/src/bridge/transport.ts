// The wire to the native shell: one reply-capable WebKit script message handler for
// commands, and window.__QUILLORY__.dispatch for events (docs/bridge.md).

/** What the native side hands back for every command: exactly one of the two keys. */
type Envelope = { ok: unknown } | { err: unknown };

interface MessageHandler {
  postMessage(message: string): Promise<unknown> | unknown;
}

interface NativeWindow {
  webkit?: { messageHandlers?: { quillory?: MessageHandler } };
  __QUILLORY__?: { dispatch(event: string, payload: unknown): void };
}

export type RawListener = (event: string, payload: unknown) => void;

const listeners = new Map<string, Set<RawListener>>();

function native_window(): NativeWindow {
  return window as unknown as NativeWindow;
}

/** Turns anything a failed call produced into the plain text the pages show or match. */
export function error_text(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

function parse_envelope(reply: unknown): Envelope {
  const value: unknown = typeof reply === "string" ? JSON.parse(reply) : reply;
  if (value !== null && typeof value === "object") {
    if ("err" in value) return { err: (value as { err: unknown }).err };
    if ("ok" in value) return { ok: (value as { ok: unknown }).ok };
  }
  throw new Error("malformed reply from the native side");
}

/**
 * Sends one command and settles with its answer. Rejects with a string: the native
 * error text unchanged, or a description of a transport failure.
 */
export async function send(cmd: string, args: object): Promise<unknown> {
  const handler = native_window().webkit?.messageHandlers?.quillory;
  if (!handler) throw "native bridge unavailable";
  let envelope: Envelope;
  try {
    envelope = parse_envelope(await handler.postMessage(JSON.stringify({ cmd, args })));
  } catch (error) {
    throw error_text(error);
  }
  if ("err" in envelope) throw error_text(envelope.err);
  return envelope.ok ?? null;
}

/** Registers a listener for one event name; returns the function that removes it. */
export function add_listener(event: string, listener: RawListener): () => void {
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  set.add(listener);
  return () => {
    set.delete(listener);
  };
}

function dispatch(event: string, payload: unknown): void {
  const set = listeners.get(event);
  if (!set) return;
  // A copy, so a listener that unsubscribes while being called does not skip others.
  for (const listener of [...set]) {
    try {
      listener(event, payload);
    } catch (error) {
      console.error(`[bridge] listener of ${event} failed:`, error);
    }
  }
}

// Installed once, when the first page module imports the bridge.
native_window().__QUILLORY__ = { dispatch };
