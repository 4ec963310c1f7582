import { Fragment, useEffect, useState } from "react";
import { error_text, invoke, type PostProcessingConfig } from "../../bridge";
import { Card } from "../../shared/kit";
import { useSaveFlash } from "../../shared/kit/SaveStateProvider";
import { SectionHeader } from "../../shared/kit/SectionHeader";
import { useToast } from "../../shared/kit/ToastProvider";
import { useAlive } from "../../shared/use_alive";
import { ToggleRow } from "./ToggleRow";

const ROWS: readonly { key: keyof PostProcessingConfig; label: string; help: string }[] = [
  {
    key: "auto_capitalize",
    label: "Auto-capitalize sentences",
    help: "Capitalize the first letter of each sentence in Normal mode.",
  },
  {
    key: "punctuation_words",
    label: "Substitute spoken punctuation",
    help: "Replace spoken words like 'comma', 'period', 'new line' with the corresponding symbol. Always on in Code mode.",
  },
  {
    key: "code_mode_lowercase",
    label: "Lowercase Code mode output",
    help: "Convert Code-mode transcriptions to lowercase. Recommended for shell commands.",
  },
];

export function ProcessingPanel() {
  const [record, set_record] = useState<PostProcessingConfig | null>(null);
  const toast = useToast();
  const { flash } = useSaveFlash();
  const alive = useAlive();

  useEffect(() => {
    invoke("get_config")
      .then((config) => alive.current && set_record(config.post_processing))
      .catch((e) => alive.current && toast.error(`Failed to load processing config: ${error_text(e)}`));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const flip = (key: keyof PostProcessingConfig) => {
    if (!record) return;
    const old = record;
    const next = { ...record, [key]: !record[key] };
    set_record(next);
    invoke("update_post_processing", { postProcessing: next })
      .then(() => flash())
      .catch((e) => {
        if (alive.current) set_record(old);
        toast.error(`Save failed: ${error_text(e)}`);
      });
  };

  return (
    <div className="section-stack--tight">
      <SectionHeader
        level={2}
        title="Processing"
        description="Control how transcribed text is cleaned up before injection."
      />
      {record === null ? (
        <p className="text-caption text-muted">…</p>
      ) : (
        <Card className="toggle-card">
          {ROWS.map((row, index) => (
            <Fragment key={row.key}>
              {index > 0 && <hr className="hairline" />}
              <ToggleRow label={row.label} help={row.help} checked={record[row.key]} onChange={() => flip(row.key)} />
            </Fragment>
          ))}
        </Card>
      )}
    </div>
  );
}
