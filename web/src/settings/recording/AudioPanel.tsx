import { useEffect, useState } from "react";
import { error_text, invoke, type AutoStopMode, type InputDevice } from "../../bridge";
import { Button, Card, SegmentedControl } from "../../shared/kit";
import { Field, useFieldIds } from "../../shared/kit/Field";
import { SectionHeader } from "../../shared/kit/SectionHeader";
import { useEvent } from "../../shared/use_event";

const DEFAULT_DEVICE = "__default__";
const AUTO_STOP_MS = 3000;
const AUTO_STOP_SECS = AUTO_STOP_MS / 1000;

type AutoStopKind = AutoStopMode["kind"];

const AUTO_STOP_HELP: Record<AutoStopKind, string> = {
  manual:
    "Recording continues until you press the hotkey again or click the overlay. Recommended — natural pauses never cut you off.",
  "after-silence": `Recording ends automatically after ${AUTO_STOP_SECS}s of silence. Convenient for short utterances; may cut you off mid-sentence on longer pauses.`,
};

const WARM_HELP = {
  on: "Keeps your mic ready so the first hotkey press responds instantly. Bluetooth headsets stay in call-quality mode while Quillory runs.",
  off: "Releases the mic between recordings. Bluetooth headsets keep hi-fi music quality, but the first press after a pause takes about a second to start.",
};

function DeviceSelect({
  devices,
  value,
  onChange,
}: {
  devices: InputDevice[];
  value: string;
  onChange: (value: string) => void;
}) {
  const field = useFieldIds();
  const default_device = devices.find((d) => d.is_default);
  // A configured device that is missing shows as the first option until the user chooses.
  const shown = value === DEFAULT_DEVICE || devices.some((d) => d.name === value) ? value : DEFAULT_DEVICE;
  return (
    <select
      id={field?.control}
      aria-label={field?.text}
      aria-describedby={field?.help}
      className="device-select"
      value={shown}
      onChange={(event) => onChange(event.target.value)}
    >
      <option value={DEFAULT_DEVICE}>
        {default_device ? `System default — ${default_device.name}` : "System default"}
      </option>
      {devices.map((device) => (
        <option key={device.name} value={device.name}>
          {device.is_default ? `${device.name} (default)` : device.name}
        </option>
      ))}
    </select>
  );
}

export function AudioPanel() {
  const [devices, set_devices] = useState<InputDevice[]>([]);
  const [device, set_device] = useState(DEFAULT_DEVICE);
  const [auto_stop, set_auto_stop] = useState<AutoStopKind>("manual");
  const [warm, set_warm] = useState(true);
  const [error, set_error] = useState<string | null>(null);
  const [testing, set_testing] = useState(false);
  const [heard, set_heard] = useState<string | null>(null);
  const [test_error, set_test_error] = useState<string | null>(null);

  useEffect(() => {
    let active = true;
    (async () => {
      try {
        const list = await invoke("list_input_devices");
        if (!active) return;
        set_devices(list ?? []);
        const config = await invoke("get_config");
        if (!active) return;
        set_device(config.audio?.input_device ?? DEFAULT_DEVICE);
        set_auto_stop(config.audio?.auto_stop?.kind ?? "manual");
        set_warm(config.audio?.warm_on_startup ?? true);
      } catch (e) {
        if (active) set_error(error_text(e));
      }
    })();
    return () => {
      active = false;
    };
  }, []);

  useEvent("recording-started", () => {
    set_testing(true);
    set_heard(null);
    set_test_error(null);
  });
  useEvent("test-transcription-complete", (payload) => {
    set_testing(false);
    set_heard(payload?.text ?? "");
  });
  useEvent("transcription-complete", () => set_testing(false));
  useEvent("transcription-error", (payload) => {
    set_testing(false);
    set_test_error(payload == null ? "Error" : error_text(payload));
  });

  const send = (call: Promise<unknown>) => call.catch((e) => set_error(error_text(e)));

  const choose_device = (value: string) => {
    set_error(null);
    set_device(value);
    void send(invoke("set_input_device", { name: value === DEFAULT_DEVICE ? null : value }));
  };

  const choose_auto_stop = (value: string) => {
    const kind = value as AutoStopKind;
    set_error(null);
    set_auto_stop(kind);
    const mode: AutoStopMode = kind === "manual" ? { kind: "manual" } : { kind: "after-silence", silence_ms: AUTO_STOP_MS };
    void send(invoke("set_auto_stop", { mode }));
  };

  const choose_warm = (value: string) => {
    const on = value === "on";
    set_error(null);
    set_warm(on);
    void send(invoke("set_warm_on_startup", { enabled: on }));
  };

  const start_test = () => {
    set_heard(null);
    set_test_error(null);
    // The button turns to "Recording…" only when the recording really starts.
    invoke("start_test_recording").catch((e) => {
      set_test_error(error_text(e));
      set_testing(false);
    });
  };

  return (
    <div className="section-stack--tight">
      <SectionHeader
        level={2}
        title="Audio"
        description="Pick which microphone Quillory listens to and verify your setup end-to-end."
      />
      <Card className="audio-card">
        <div className="audio-card__part">
          <Field label="Input device" help="Selecting a missing device falls back to the system default at recording time.">
            <DeviceSelect devices={devices} value={device} onChange={choose_device} />
          </Field>
          {error !== null && (
            <p className="text-caption text-error mt-2" role="alert" data-testid="audio-error">
              {error}
            </p>
          )}
        </div>
        <div className="audio-card__part">
          <Field label="Auto-stop" help={AUTO_STOP_HELP[auto_stop]}>
            <SegmentedControl
              value={auto_stop}
              options={[
                { value: "manual", label: "Hotkey only" },
                { value: "after-silence", label: `After ${AUTO_STOP_SECS}s silence` },
              ]}
              onChange={choose_auto_stop}
              ariaLabel="Auto-stop"
            />
          </Field>
        </div>
        <div className="audio-card__part">
          <Field label="Microphone warm-up" help={warm ? WARM_HELP.on : WARM_HELP.off}>
            <SegmentedControl
              value={warm ? "on" : "off"}
              options={[
                { value: "on", label: "Keep warm (instant)" },
                { value: "off", label: "Release (hi-fi Bluetooth)" },
              ]}
              onChange={choose_warm}
              ariaLabel="Microphone warm-up"
            />
          </Field>
        </div>
        <div className="audio-card__part">
          <Field
            label="Test recording"
            help="Click, talk, then stop with the overlay or hotkey. The result appears below — it is NOT typed into other apps."
          >
            <Button variant="primary" loading={testing} onClick={start_test}>
              {testing ? "Recording…" : "Test recording"}
            </Button>
          </Field>
          {heard !== null && (
            <Card variant="flat" className="p-4 mt-4">
              <section aria-label="Heard">
                <h3 className="text-caption-up uppercase text-amber">Heard</h3>
                <p className="heard-text text-body-sm mt-1" data-testid="heard">
                  {heard === "" ? "(empty)" : heard}
                </p>
              </section>
            </Card>
          )}
          {test_error !== null && (
            <Card variant="flat" className="p-4 mt-4 card--error">
              <section aria-label="Error">
                <h3 className="text-caption-up uppercase text-error">Error</h3>
                <p className="heard-text text-body-sm mt-1" data-testid="test-error">
                  {test_error}
                </p>
              </section>
            </Card>
          )}
        </div>
      </Card>
    </div>
  );
}
