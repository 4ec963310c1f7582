import { Button } from "../shared/kit";
import { ModelsFolderPath } from "../shared/ModelsFolderPath";
import { NO_MODEL_NOTICE, model_file_name } from "../shared/no_model";
import { download_failure } from "../shared/model_status";

export interface ModelMissingHelpProps {
  name: string;
  error: string;
  onRetry: () => void;
  onRefresh: () => void;
}

/** A failed model download: what happened, and the two ways on (retry, or the file by hand). */
export function ModelMissingHelp({ name, error, onRetry, onRefresh }: ModelMissingHelpProps) {
  const failure = download_failure(error, name);

  return (
    <div className="onb-model-error" data-testid="model-help">
      <p className="text-body-sm text-error" role="alert">
        {failure.what}
      </p>
      {failure.detail !== null && <p className="text-mono-sm text-muted onb-model-detail">{failure.detail}</p>}
      <p className="text-body-sm text-body">
        {failure.offline ? "Check your internet connection, then press Retry." : "Press Retry to try again."}
      </p>
      <p className="text-body-sm text-body">
        {"Or put "}
        <code className="text-mono-sm text-ink">{model_file_name(name)}</code>
        {" into the models folder, then press Refresh:"}
      </p>
      <ModelsFolderPath className="onb-model-folder" />
      <div className="onb-model-actions">
        <Button variant="primary" size="sm" onClick={onRetry}>
          Retry
        </Button>
        <Button variant="secondary" size="sm" onClick={onRefresh}>
          Refresh
        </Button>
      </div>
      <p className="text-body-sm text-muted">{`You can continue without it. ${NO_MODEL_NOTICE}`}</p>
    </div>
  );
}
