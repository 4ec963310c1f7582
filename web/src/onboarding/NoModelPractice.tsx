import { Button } from "../shared/kit";
import { ModelsFolderPath } from "../shared/ModelsFolderPath";
import { model_file_name } from "../shared/no_model";

export interface NoModelPracticeProps {
  /** The model the model step sets up. */
  name: string;
  onBackToModel: () => void;
}

/**
 * The exercises without a loaded speech model: the hotkey and the microphone still answer, but a
 * recording cannot end in text, so the last exercise can never complete. Say so, and show the
 * two ways to a model the model step offers.
 */
export function NoModelPractice({ name, onBackToModel }: NoModelPracticeProps) {

  return (
    <div className="onb-model-error onb-no-model" data-testid="no-model-practice" role="note">
      <p className="text-body-sm text-amber">
        No speech model is loaded, so your recording can't be turned into text and the last exercise can't
        complete.
      </p>
      <p className="text-body-sm text-body">
        {"Go back to the model step to download it, or put "}
        <code className="text-mono-sm text-ink">{model_file_name(name)}</code>
        {" into the models folder first:"}
      </p>
      <ModelsFolderPath className="onb-model-folder" />
      <div className="onb-model-actions">
        <Button variant="primary" size="sm" onClick={onBackToModel}>
          Back to the model step
        </Button>
      </div>
      <p className="text-body-sm text-muted">You can also skip the exercises and set up a model later in Settings.</p>
    </div>
  );
}
