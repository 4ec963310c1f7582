import { useEffect, useState } from "react";
import { invoke, type FeedbackMetadata } from "../../bridge";
import { Button } from "../../shared/kit";
import { Modal } from "../../shared/kit/Modal";
import { check_feedback, FEEDBACK_INPUT_MAX, FEEDBACK_LIMIT } from "./feedback_limits";

export interface FeedbackDialogProps {
  open: boolean;
  onClose: () => void;
}

const GENERIC_FAILURE = "Couldn't send feedback. Please try again.";

function browser_locale(): string {
  return typeof navigator !== "undefined" && navigator.language ? navigator.language : "";
}

export function FeedbackDialog({ open, onClose }: FeedbackDialogProps) {
  const [text, set_text] = useState("");
  const [metadata, set_metadata] = useState<FeedbackMetadata | null>(null);
  const [sending, set_sending] = useState(false);
  const [error, set_error] = useState<string | null>(null);
  const [sent, set_sent] = useState(false);

  useEffect(() => {
    if (!open) return;
    let active = true;
    set_error(null);
    set_sent(false);
    invoke("feedback_metadata").then(
      (answer) => {
        if (active) set_metadata(answer);
      },
      (e: unknown) => console.error("[feedback] metadata load failed", e),
    );
    return () => {
      active = false;
    };
  }, [open]);

  const close = () => {
    if (sending) return;
    set_text("");
    set_sending(false);
    set_error(null);
    set_sent(false);
    onClose();
  };

  const { over, can_send } = check_feedback(text);
  const locale = browser_locale();

  const send = () => {
    if (!can_send || sending) return;
    set_sending(true);
    set_error(null);
    invoke("submit_feedback", { body: text.trim(), locale }).then(
      () => {
        set_sent(true);
        set_sending(false);
      },
      (e: unknown) => {
        set_error(typeof e === "string" ? e : GENERIC_FAILURE);
        set_sending(false);
      },
    );
  };

  return (
    <Modal open={open} onClose={close} title="Send feedback" size="lg">
      {sent ? (
        <div className="feedback-sent">
          <p className="text-display-md font-display text-ink">Thanks — sent.</p>
          <p className="text-body-sm text-body">
            I read every message. I don't reply individually, but bug reports and feature requests directly shape what
            ships next.
          </p>
          <div className="dialog-actions">
            <Button variant="primary" size="sm" onClick={close}>
              Close
            </Button>
          </div>
        </div>
      ) : (
        <div className="feedback-form">
          <p className="text-body-sm text-body" id="feedback-intro">
            Found a bug? Have an idea? Tell me what happened or what you wish existed. This is a one-way channel — I read
            everything, but I don't reply individually.
          </p>
          <textarea
            className="feedback-text text-body-sm"
            rows={8}
            aria-label="Your feedback"
            aria-describedby="feedback-intro feedback-count"
            aria-invalid={over}
            maxLength={FEEDBACK_INPUT_MAX}
            disabled={sending}
            placeholder="The hotkey stops working after my screen locks…"
            value={text}
            onChange={(event) => set_text(event.target.value)}
          />
          <div className="feedback-counter text-caption">
            <span className="text-error" role={over ? "alert" : undefined}>
              {over ? "Too long — please trim." : "\u00a0"}
            </span>
            <span id="feedback-count" className={`font-mono ${over ? "text-error" : "text-muted"}`} data-testid="feedback-count">
              {text.length} / {FEEDBACK_LIMIT}
            </span>
          </div>
          <section className="feedback-meta" aria-label="Included automatically">
            <h3 className="text-caption-up uppercase text-amber">Included automatically</h3>
            {metadata ? (
              <dl className="feedback-meta__rows text-caption" data-testid="feedback-meta">
                <dt className="text-muted">Version</dt>
                <dd className="font-mono">{metadata.version}</dd>
                <dt className="text-muted">OS</dt>
                <dd className="font-mono">{metadata.os}</dd>
                <dt className="text-muted">Locale</dt>
                <dd className="font-mono">{locale || "—"}</dd>
                <dt className="text-muted">Machine</dt>
                <dd className="font-mono">{metadata.machine_id_prefix}</dd>
              </dl>
            ) : (
              <p className="text-caption text-muted">loading…</p>
            )}
            <p className="text-caption text-muted">No email, no contact info collected. The machine ID is used only to limit abuse.</p>
          </section>
          {error !== null && (
            <p className="error-box" role="alert" data-testid="feedback-error">
              {error}
            </p>
          )}
          <div className="dialog-actions">
            <Button variant="secondary" size="sm" disabled={sending} onClick={close}>
              Cancel
            </Button>
            <Button variant="primary" size="sm" loading={sending} disabled={!can_send} onClick={send}>
              {sending ? "Sending…" : "Send feedback"}
            </Button>
          </div>
        </div>
      )}
    </Modal>
  );
}
