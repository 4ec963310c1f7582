// The only module through which pages talk to the native side.

import { add_listener, error_text, send } from "./transport";
import type {
  BridgeEvent,
  CommandArgs,
  CommandName,
  CommandResult,
  EventMap,
  EventName,
} from "./protocol";
import type { Monitor, PhysicalPosition, PhysicalSize } from "./types";

export type * from "./types";
export type * from "./protocol";
export { error_text };

type ArgsParam<K extends CommandName> = keyof CommandArgs<K> extends never
  ? []
  : {} extends CommandArgs<K>
    ? [args?: CommandArgs<K>]
    : [args: CommandArgs<K>];

/**
 * Calls a native command. Resolves with its JSON answer (null when it has none);
 * rejects with the command's error text as a plain string.
 */
export function invoke<K extends CommandName>(
  cmd: K,
  ...args: ArgsParam<K>
): Promise<CommandResult<K>> {
  return send(cmd, args[0] ?? {}) as Promise<CommandResult<K>>;
}

/** Subscribes to a native event; resolves with the function that ends the subscription. */
export function listen<K extends EventName>(
  event: K,
  handler: (event: BridgeEvent<K>) => void,
): Promise<() => void> {
  const stop = add_listener(event, (name, payload) => {
    handler({ event: name as K, payload: payload as EventMap[K] });
  });
  return Promise.resolve(stop);
}

export function app_version(): Promise<string> {
  return invoke("plugin:app|version");
}

/** The data folder: where config.json and the avatar live. */
export function app_data_dir(): Promise<string> {
  return invoke("plugin:path|resolve_directory", { directory: "AppData" });
}

/** Joins path parts with the platform's rules (an absolute part replaces what precedes it). */
export function join_path(...paths: string[]): Promise<string> {
  return invoke("plugin:path|join", { paths });
}

/** URL under which the web view may load a local file through the asset protocol. */
export function to_asset_url(path: string): string {
  return `quillory-asset://localhost/${encodeURIComponent(path)}`;
}

/** The calling page's own window. Every operation acts on the window that calls it. */
export interface AppWindow {
  outer_position(): Promise<PhysicalPosition>;
  outer_size(): Promise<PhysicalSize>;
  scale_factor(): Promise<number>;
  /** Physical pixels. */
  set_position(x: number, y: number): Promise<null>;
  /** Logical pixels. */
  set_size(width: number, height: number): Promise<null>;
  show(): Promise<null>;
  hide(): Promise<null>;
  /** Settles when the pointer button is released and the move has ended. */
  start_dragging(): Promise<null>;
  current_monitor(): Promise<Monitor | null>;
  /**
   * Keeps the window showing its last frame until release_frame (at most 1.5 s). Resolves
   * false when the window is not shown. The message leaves at once, so it reaches the native
   * side before any frame the page paints after the call.
   */
  hold_frame(): Promise<boolean>;
  /** As hold_frame, and the view starts a new buffer at a new size: the page gets a "resize". */
  renew_buffer(): Promise<boolean>;
  release_frame(): Promise<null>;
}

const own_window: AppWindow = {
  outer_position: () => invoke("plugin:window|outer_position"),
  outer_size: () => invoke("plugin:window|outer_size"),
  scale_factor: () => invoke("plugin:window|scale_factor"),
  set_position: (x, y) => invoke("plugin:window|set_position", { x, y }),
  set_size: (width, height) => invoke("plugin:window|set_size", { width, height }),
  show: () => invoke("plugin:window|show"),
  hide: () => invoke("plugin:window|hide"),
  start_dragging: () => invoke("plugin:window|start_dragging"),
  current_monitor: () => invoke("plugin:window|current_monitor"),
  hold_frame: () => invoke("plugin:window|hold_frame"),
  renew_buffer: () => invoke("plugin:window|renew_buffer"),
  release_frame: () => invoke("plugin:window|release_frame"),
};

export function current_window(): AppWindow {
  return own_window;
}

export function available_monitors(): Promise<Monitor[]> {
  return invoke("plugin:window|available_monitors");
}

export function cursor_position(): Promise<PhysicalPosition> {
  return invoke("plugin:window|cursor_position");
}
