import { useCallback, useEffect, useState } from "react";
import { invoke } from "../../bridge";
import { Button, Card } from "../../shared/kit";
import { NO_MODEL_NOTICE, models_folder } from "../../shared/no_model";
import { useEvent } from "../../shared/use_event";

export interface NoModelNoticeProps {
  onOpenModels: () => void;
}

/** At the top of the window while no speech model is loaded, so nobody dictates into nothing. */
export function NoModelNotice({ onOpenModels }: NoModelNoticeProps) {
  const [missing, set_missing] = useState(false);
  const [problem, set_problem] = useState<string | null>(null);
  const [folder, set_folder] = useState<string | null>(null);

  const check = useCallback(() => {
    invoke("get_transcriber_status").then(
      (status) => {
        const answered = status !== null && typeof status === "object";
        set_missing(answered && status.loaded === false);
        set_problem(answered && typeof status.problem === "string" ? status.problem : null);
      },
      () => undefined,
    );
  }, []);

  useEffect(() => check(), [check]);
  useEvent("transcriber-changed", () => check());

  useEffect(() => {
    if (!missing || folder !== null) return;
    models_folder().then(set_folder, () => undefined);
  }, [missing, folder]);

  if (!missing) return null;
  return (
    <div data-testid="no-model-notice" role="region" aria-label="No speech model">
      <Card className="p-4 card--error">
        <p className="text-caption-up uppercase text-error">No speech model</p>
        {problem !== null && (
          <p className="text-body-sm text-body mt-1" data-testid="model-problem">
            {`The speech model was not loaded: ${problem}.`}
          </p>
        )}
        <p className="text-body-sm text-body mt-1">{NO_MODEL_NOTICE}</p>
        {folder !== null && (
          <p className="text-body-sm text-body mt-1">
            {"Models folder: "}
            <code className="text-mono-sm text-ink">{folder}</code>
          </p>
        )}
        <Button variant="secondary" size="sm" className="mt-2" onClick={onOpenModels}>
          Open Models
        </Button>
      </Card>
    </div>
  );
}
