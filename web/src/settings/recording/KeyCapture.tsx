import { useId, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { Button } from "../../shared/kit";
import { useFieldIds } from "../../shared/kit/Field";
import { KeyCombo } from "../../shared/kit/KeyCombo";
import { capture_key, split_binding } from "./binding";

export interface KeyCaptureProps {
  value: string;
  onChange: (binding: string) => void;
}

// Pointer button numbers of the back and forward side buttons.
const SIDE_BUTTONS: Readonly<Record<number, string>> = { 3: "Mouse4", 4: "Mouse5" };

/** The shortcut field: focus it, then press a combination or a side mouse button. */
export function KeyCapture({ value, onChange }: KeyCaptureProps) {
  const [capturing, set_capturing] = useState(false);
  const [live, set_live] = useState<string[]>([]);
  const surface = useRef<HTMLDivElement>(null);
  const swallow_up = useRef(false);
  const status_id = useId();
  const combo_id = useId();
  const field = useFieldIds();

  const finish = (binding: string) => {
    onChange(binding);
    set_live(split_binding(binding));
    surface.current?.blur();
  };

  const on_key_down = (event: KeyboardEvent) => {
    const capture = capture_key(event);
    if (capture.kind === "pass") return;
    // Every other key belongs to the capture: no default action, and a surrounding dialog sees none.
    event.preventDefault();
    event.stopPropagation();
    if (capture.kind === "clear") {
      onChange("");
      set_live([]);
    } else if (capture.kind === "live") {
      set_live(capture.keys);
    } else {
      finish(capture.binding);
    }
  };

  const on_mouse_down = (event: MouseEvent) => {
    const side = SIDE_BUTTONS[event.button];
    if (!capturing || !side) return;
    event.preventDefault();
    event.stopPropagation();
    swallow_up.current = true;
    finish(side);
  };

  const on_mouse_up = (event: MouseEvent) => {
    if (!swallow_up.current || !SIDE_BUTTONS[event.button]) return;
    swallow_up.current = false;
    event.preventDefault();
    event.stopPropagation();
  };

  const on_aux_click = (event: MouseEvent) => {
    // No back or forward navigation from a side button while capturing.
    if (capturing || swallow_up.current) event.preventDefault();
  };

  let status: string;
  let keys: string[] | null = null;
  if (capturing && live.length > 0) {
    keys = live;
    status = "Keep pressing...";
  } else if (capturing) {
    status = "Press your shortcut…";
  } else if (value !== "") {
    keys = split_binding(value);
    status = "Click to change";
  } else {
    status = "Click to record a shortcut";
  }

  return (
    <div className="key-capture">
      <div
        ref={surface}
        id={field?.control}
        tabIndex={0}
        role="button"
        aria-label="Key capture surface — click then press your shortcut or mouse button"
        aria-describedby={keys ? `${combo_id} ${status_id}` : status_id}
        className={`key-capture__surface${capturing ? " key-capture__surface--capturing" : ""}`}
        data-testid="key-capture"
        onFocus={() => {
          set_capturing(true);
          set_live([]);
        }}
        onBlur={() => {
          set_capturing(false);
          set_live([]);
        }}
        onKeyDown={on_key_down}
        onMouseDown={on_mouse_down}
        onMouseUp={on_mouse_up}
        onAuxClick={on_aux_click}
        onContextMenu={(event) => capturing && event.preventDefault()}
      >
        {capturing && <span className="key-capture__ping animate-ping" aria-hidden="true" />}
        {keys && (
          <span id={combo_id}>
            <KeyCombo keys={keys} />
          </span>
        )}
        <p
          id={status_id}
          className={`text-caption ${capturing && !keys ? "text-ice animate-pulse" : "text-muted"}`}
          data-testid="key-capture-status"
        >
          {status}
        </p>
      </div>
      {value !== "" && (
        <Button
          variant="ghost"
          size="sm"
          className="mt-1"
          onClick={() => {
            onChange("");
            set_live([]);
          }}
        >
          Clear
        </Button>
      )}
      <p className="text-caption text-faint mt-2">
        Hold modifiers (Ctrl, Shift, Alt, Win) and press a letter, number, or symbol — or click a side mouse button
        (Mouse4 / Mouse5, the back/forward thumb buttons). Press Esc or
        Backspace while focused to clear.
      </p>
    </div>
  );
}
