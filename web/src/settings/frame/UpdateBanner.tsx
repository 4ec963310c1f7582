import { Button } from "../../shared/kit";
import { UpdateProgressBar } from "./UpdateProgressBar";
import { as_sentence, banner_action, banner_title, type UpdateState } from "./update_state";

export interface UpdateBannerProps {
  state: UpdateState;
  onRestart: () => void;
  onRetry: () => void;
}

/** The strip above the sections while an update is known. */
export function UpdateBanner({ state, onRestart, onRetry }: UpdateBannerProps) {
  if (!state.pending) return null;
  const { pending } = state;
  const action = banner_action(state);
  const second_line = state.error !== null ? as_sentence(state.error) : pending.body !== "" ? pending.body : null;

  return (
    <section className="update-banner" aria-label="Update" data-testid="update-banner">
      <div className="update-banner__row">
        <span className="update-banner__dot" aria-hidden="true" />
        <div className="update-banner__text">
          <h2 className="text-title-sm">{banner_title(state, pending.version)}</h2>
          {second_line !== null && (
            <p className={`truncate text-caption ${state.error !== null ? "text-error" : "text-muted"}`}>{second_line}</p>
          )}
        </div>
        {action === "restart" && (
          <Button variant="primary" size="sm" onClick={onRestart}>
            Restart now
          </Button>
        )}
        {action === "retry" && (
          <Button variant="secondary" size="sm" onClick={onRetry}>
            Retry
          </Button>
        )}
        {action === "downloading" && <p className="text-mono-sm text-muted">downloading…</p>}
      </div>
      <UpdateProgressBar state={state} />
    </section>
  );
}
