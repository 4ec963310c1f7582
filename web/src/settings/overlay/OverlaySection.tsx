import { useEffect, useRef, useState } from "react";
import { error_text, invoke, type OverlayConfig, type OverlaySize } from "../../bridge";
import { Card, SegmentedControl } from "../../shared/kit";
import { Field } from "../../shared/kit/Field";
import { useSaveFlash } from "../../shared/kit/SaveStateProvider";
import { SectionHeader } from "../../shared/kit/SectionHeader";
import { Switch } from "../../shared/kit/Switch";
import { useToast } from "../../shared/kit/ToastProvider";
import { AvatarUploader } from "./AvatarUploader";
import { ColorField } from "./ColorField";
import {
  COLOR_DEBOUNCE_MS,
  PREVIEW_DIAMETER,
  SLEEP_MAX_MINUTES,
  SLEEP_MIN_MINUTES,
  VISIBILITY_OPTIONS,
  is_linux,
  timeout_minutes,
  visibility_for,
  visibility_help,
  type VisibilityKind,
} from "./overlay_rules";
import { useDebounced } from "./use_debounced";

const GLOW_HELP =
  "Soft amber halo around the pill while idle, brighter pulse while recording. Turn off for a quieter, static look.";
// The pill draws no glow in this program's Linux web views (shared/pill/sizes.ts); say that
// plainly, without blaming a display server the session may not use.
const GLOW_HELP_LINUX =
  "Not drawn on Linux — the pill keeps a static look here. Your preference is saved and applies where the glow is drawn.";

export function OverlaySection() {
  const [overlay, set_overlay] = useState<OverlayConfig | null>(null);
  const [recording, set_recording] = useState("");
  const [done, set_done] = useState("");
  const [error, set_error] = useState("");
  const settled_recording = useDebounced(recording, COLOR_DEBOUNCE_MS, "");
  const settled_done = useDebounced(done, COLOR_DEBOUNCE_MS, "");
  const settled_error = useDebounced(error, COLOR_DEBOUNCE_MS, "");
  // Armed once all three colours were loaded; from then on a settled colour that differs from the
  // record is saved.
  const armed = useRef(false);
  if (recording !== "" && done !== "" && error !== "") armed.current = true;
  const current = useRef<OverlayConfig | null>(null);
  current.current = overlay;
  const toast = useToast();
  const { flash } = useSaveFlash();
  const linux = is_linux(navigator.userAgent);

  useEffect(() => {
    let alive = true;
    invoke("get_config").then(
      (config) => {
        if (!alive) return;
        set_overlay(config.overlay);
        set_recording(config.overlay.recording_color);
        set_done(config.overlay.done_color);
        set_error(config.overlay.error_color);
      },
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);

  const send = (next: OverlayConfig) => {
    current.current = next;
    set_overlay(next);
    invoke("update_overlay_config", { overlay: next }).then(
      () => flash(),
      (e) => toast.error(`Save failed: ${error_text(e)}`),
    );
  };

  useEffect(() => {
    const base = current.current;
    // The three copies settle one timer apart after loading; only the last of them saves.
    if (!armed.current || !base || !settled_recording || !settled_done || !settled_error) return;
    // The loaded colours settle too: opening the section must not rewrite config.json.
    const unchanged =
      settled_recording === base.recording_color &&
      settled_done === base.done_color &&
      settled_error === base.error_color;
    if (unchanged) return;
    send({ ...base, recording_color: settled_recording, done_color: settled_done, error_color: settled_error });
    // Only a settled colour triggers this save.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [settled_recording, settled_done, settled_error]);

  const save = (patch: Partial<OverlayConfig>) => {
    const base = current.current;
    if (base) send({ ...base, ...patch });
  };

  const header = (
    <SectionHeader title="Overlay" description="The floating dot. Drag it anywhere on your desktop. Click to record." />
  );
  if (!overlay) return <div className="section-stack">{header}</div>;

  const kind = overlay.visibility.kind;
  const minutes = timeout_minutes(overlay.visibility);

  return (
    <div className="section-stack">
      {header}
      <Card className="p-6">
        <Field label="Avatar">
          <AvatarUploader
            path={overlay.avatar_path}
            diameter={PREVIEW_DIAMETER[overlay.size] ?? PREVIEW_DIAMETER.medium}
            onChange={(avatar_path) => save({ avatar_path })}
          />
        </Field>
      </Card>
      <Card className="p-6">
        <Field label="Size">
          <SegmentedControl
            value={overlay.size}
            options={[
              { value: "small", label: "Small" },
              { value: "medium", label: "Medium" },
              { value: "large", label: "Large" },
            ]}
            onChange={(size) => save({ size: size as OverlaySize })}
            ariaLabel="Size"
          />
        </Field>
      </Card>
      <Card className="p-6 section-stack--tight">
        <Field label="Visibility mode" help={visibility_help(kind)}>
          <SegmentedControl
            value={kind}
            options={VISIBILITY_OPTIONS.map((o) => ({ value: o.kind, label: o.label }))}
            onChange={(value) => save({ visibility: visibility_for(value as VisibilityKind, overlay.visibility) })}
            ariaLabel="Visibility mode"
          />
        </Field>
        {kind === "background-mode" && (
          <Field
            label="Hide after (minutes idle)"
            help="Press the hotkey to bring it back. Restoring also starts recording."
          >
            <input
              type="range"
              className="sleep-slider"
              aria-label="Hide after (minutes idle)"
              min={SLEEP_MIN_MINUTES}
              max={SLEEP_MAX_MINUTES}
              step={1}
              value={minutes}
              onChange={(event) =>
                save({ visibility: { kind: "background-mode", timeout_secs: Number(event.target.value) * 60 } })
              }
            />
            <p className="text-caption text-muted" data-testid="sleep-minutes">
              {minutes} min
            </p>
          </Field>
        )}
        <Field
          label="Hide on fullscreen apps"
          help="Auto-hides over games, video players, presentations. Restored when you exit fullscreen."
        >
          <Switch
            checked={overlay.hide_on_fullscreen}
            onChange={(hide_on_fullscreen) => save({ hide_on_fullscreen })}
            label="Hide on fullscreen apps"
          />
        </Field>
      </Card>
      <Card className="p-6">
        <Field label="Breathing glow" help={linux ? GLOW_HELP_LINUX : GLOW_HELP}>
          <Switch
            checked={overlay.glow_enabled}
            disabled={linux}
            onChange={(glow_enabled) => save({ glow_enabled })}
            label="Breathing glow"
          />
        </Field>
      </Card>
      <Card className="p-6">
        <Field label="State colors">
          <div className="color-fields">
            <ColorField label="Recording" value={recording} onChange={set_recording} />
            <ColorField label="Done" value={done} onChange={set_done} />
            <ColorField label="Error" value={error} onChange={set_error} />
          </div>
        </Field>
      </Card>
    </div>
  );
}
