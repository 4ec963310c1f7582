import { useEffect, useRef, useState } from "react";
import { error_text, invoke, type OutputTarget } from "../../bridge";
import { Card, SegmentedControl } from "../../shared/kit";
import { Field } from "../../shared/kit/Field";
import { SectionHeader } from "../../shared/kit/SectionHeader";
import { useSaveFlash } from "../../shared/kit/SaveStateProvider";
import { useToast } from "../../shared/kit/ToastProvider";
import { OUTPUT_TARGETS } from "./output_targets";

export function OutputTargetSetting() {
  const [target, set_target] = useState<OutputTarget | null>(null);
  const target_ref = useRef<OutputTarget | null>(null);
  target_ref.current = target;
  const toast = useToast();
  const { flash } = useSaveFlash();

  useEffect(() => {
    let active = true;
    invoke("get_config").then(
      (config) => active && set_target(config.output?.target ?? "type-at-cursor"),
      (error) => active && toast.error(`Failed to load output config: ${error_text(error)}`),
    );
    return () => {
      active = false;
    };
  }, [toast]);

  if (target === null) return null;

  const choose = (value: string) => {
    const old = target_ref.current;
    const next = value as OutputTarget;
    set_target(next);
    invoke("set_output_target", { target: next }).then(
      () => flash(),
      (error) => {
        set_target(old);
        toast.error(`Save failed: ${error_text(error)}`);
      },
    );
  };

  const help = OUTPUT_TARGETS.find((o) => o.value === target)?.help;
  return (
    <section className="section-stack--tight" aria-label="Output">
      <SectionHeader level={2} title="Output" description="Where your transcribed text goes." />
      <Card className="p-6">
        <Field label="Where to send the transcription" help={help}>
          <SegmentedControl
            value={target}
            options={OUTPUT_TARGETS.map(({ value, label }) => ({ value, label }))}
            onChange={choose}
            ariaLabel="Output target"
          />
        </Field>
      </Card>
    </section>
  );
}
