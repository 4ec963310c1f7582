import { useEffect, useRef } from "react";
import { Button } from "../../shared/kit";
import { download_failure } from "../../shared/model_status";
import { ModelsFolderPath } from "../../shared/ModelsFolderPath";
import { model_file_name } from "../../shared/no_model";

export interface ModelDownloadHelpProps {
  name: string;
  /** The "model-download-error" text or the refusal of download_model. */
  error: string;
  onRetry: () => void;
}

/**
 * A failed download in the words the onboarding uses: what happened, and the two ways on (Retry,
 * or the file put into the models folder by hand, which the list picks up when the window gets
 * the focus back). Drawn under the model's card and scrolled into sight, so it is seen where the
 * user pressed Download.
 */
export function ModelDownloadHelp({ name, error, onRetry }: ModelDownloadHelpProps) {
  const failure = download_failure(error, name);
  const box = useRef<HTMLDivElement>(null);

  // On each new failure, and again once the folder row is drawn, which makes the box taller.
  const scroll_into_sight = () => box.current?.scrollIntoView?.({ block: "nearest" });
  useEffect(() => {
    scroll_into_sight();
  }, [error]);

  return (
    <div ref={box} className="error-box text-body-sm model-help" role="alert" data-testid="models-error">
      <p>{`${name}: ${failure.what}`}</p>
      {failure.detail !== null && <p className="text-mono-sm">{failure.detail}</p>}
      <p className="text-body">
        {failure.offline ? "Check your internet connection, then press Retry." : "Press Retry to try again."}
      </p>
      <p className="text-body">
        {"Or put "}
        <code className="text-mono-sm text-ink">{model_file_name(name)}</code>
        {" into the models folder; it shows up here when you come back to this window:"}
      </p>
      <ModelsFolderPath className="model-help__folder" onShown={scroll_into_sight} />
      <div>
        <Button variant="primary" size="sm" onClick={onRetry}>
          Retry
        </Button>
      </div>
    </div>
  );
}
