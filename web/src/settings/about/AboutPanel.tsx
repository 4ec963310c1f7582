import { useEffect, useReducer, useState } from "react";
import { error_text, invoke } from "../../bridge";
import { Button, Card, get_app_version, logo_url } from "../../shared/kit";
import { UpdateRestartDialog } from "../frame/RestartDialog";
import { UpdateProgressBar } from "../frame/UpdateProgressBar";
import { useRestartForUpdate } from "../frame/use_restart_for_update";
import { SectionHeader } from "../../shared/kit/SectionHeader";
import { useAlive } from "../../shared/use_alive";
import { useEvent } from "../../shared/use_event";
import { FeedbackDialog } from "./FeedbackDialog";
import {
  initial_update_card,
  update_card_action,
  update_card_reducer,
  update_status_text,
} from "./update_card";
import "./about.css";

export const NIX_UPGRADE_COMMAND = "nix profile upgrade quillory --refresh";
const NIX_DOCS_URL = "https://quillory.app/docs/install/nixos";
const COPIED_MS = 1500;

function NixCard() {
  const [copied, set_copied] = useState(false);
  const copy = () => {
    navigator.clipboard.writeText(NIX_UPGRADE_COMMAND).then(
      () => {
        set_copied(true);
        // Runs even when the section is gone; setting state on an unmounted component is a no-op.
        setTimeout(() => set_copied(false), COPIED_MS);
      },
      () => undefined,
    );
  };
  const select_all = (element: HTMLElement) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    const selection = window.getSelection();
    selection?.removeAllRanges();
    selection?.addRange(range);
  };
  return (
    <Card className="about-card">
      <h2 className="text-title-sm text-ink">Updates</h2>
      <p className="text-body-sm text-body">
        Installed via Nix — the /nix/store is read-only, so the in-app updater can't swap the binary. Update from a
        shell instead:
      </p>
      <div className="nix-command">
        <code className="nix-command__text text-mono-md" onClick={(event) => select_all(event.currentTarget)}>
          {NIX_UPGRADE_COMMAND}
        </code>
        <Button variant="secondary" size="sm" onClick={copy}>
          {copied ? "Copied" : "Copy"}
        </Button>
      </div>
      <p className="text-caption text-muted">
        If you used <code className="font-mono">nix run</code> instead of <code className="font-mono">nix profile</code>,
        re-run the same command with <code className="font-mono">--refresh</code>. See the{" "}
        <a className="about-link" href={NIX_DOCS_URL} target="_blank" rel="noopener noreferrer">
          NixOS install docs
        </a>{" "}
        for the full story.
      </p>
    </Card>
  );
}

export function AboutPanel() {
  const [version, set_version] = useState("");
  const [nix, set_nix] = useState(false);
  const [update, dispatch] = useReducer(update_card_reducer, initial_update_card);
  const [feedback_open, set_feedback_open] = useState(false);
  const restart = useRestartForUpdate(() => invoke("restart_for_update"));
  const alive = useAlive();

  useEffect(() => {
    get_app_version().then(
      (v) => alive.current && set_version(v),
      () => undefined,
    );
    invoke("is_nix_install").then(
      (answer) => alive.current && set_nix(answer === true),
      () => undefined,
    );
    invoke("get_pending_update").then(
      (answer) => {
        if (alive.current && answer) dispatch({ type: "pending", info: answer.info, ready: answer.ready, error: answer.error });
      },
      () => undefined,
    );
  }, []);

  useEvent("update-available", (info) => dispatch({ type: "available", info }));
  useEvent("update-download-progress", (progress) => dispatch({ type: "progress", progress }));
  useEvent("update-ready", () => dispatch({ type: "ready" }));
  useEvent("update-download-error", (payload) => dispatch({ type: "error", payload }));

  const check = () => {
    dispatch({ type: "check-start" });
    invoke("check_for_updates").then(
      (info) => {
        if (!alive.current) return;
        dispatch(info ? { type: "check-found", info } : { type: "check-none" });
      },
      (e: unknown) => {
        console.error("update check failed", error_text(e));
        if (alive.current) dispatch({ type: "check-failed", error: error_text(e) });
      },
    );
  };

  const action = update_card_action(update);
  const body = update.pending && update.error === null ? update.pending.body : "";

  return (
    <div className="section-stack">
      <SectionHeader title="About" description="Build information and updates." />

      <Card className="about-card about-product">
        <img className="about-product__logo" src={logo_url} alt="Quillory" draggable={false} />
        <div>
          <p className="text-display-md font-display text-ink">Quillory</p>
          <p className="text-mono-sm text-muted" data-testid="about-version">
            {version ? `v${version}` : "—"}
          </p>
        </div>
      </Card>

      {nix ? (
        <NixCard />
      ) : (
        <Card className="about-card">
          <section className="update-card" aria-label="Updates">
            <div className="update-card__row">
              <div className="update-card__text">
                <h2 className="text-title-sm text-ink">Updates</h2>
                <p className="text-body-sm text-body" role="status" data-testid="update-status">
                  {update_status_text(update)}
                </p>
                {body !== "" && <p className="update-card__body text-caption text-muted">{body}</p>}
              </div>
              <div className="update-card__action">
                {action === "restart" && (
                  <Button variant="primary" size="sm" onClick={restart.show}>
                    Restart now
                  </Button>
                )}
                {action === "retry" && (
                  <Button variant="secondary" size="sm" loading={update.checking} onClick={check}>
                    Retry
                  </Button>
                )}
                {action === "downloading" && <p className="text-mono-sm text-muted">downloading…</p>}
                {action === "check" && (
                  <Button variant="secondary" size="sm" loading={update.checking} onClick={check}>
                    {update.checking ? "Checking…" : "Check for updates"}
                  </Button>
                )}
              </div>
            </div>
            <UpdateProgressBar state={update} />
          </section>
        </Card>
      )}

      <Card className="about-card">
        <div className="update-card__row">
          <div className="update-card__text">
            <h2 className="text-title-sm text-ink">Send feedback</h2>
            <p className="text-body-sm text-body">
              Found a bug or have a feature request? Tell me directly. I read every message.
            </p>
          </div>
          <Button variant="secondary" size="sm" onClick={() => set_feedback_open(true)}>
            Send feedback
          </Button>
        </div>
      </Card>

      <UpdateRestartDialog pending={update.pending} restart={restart} />
      <FeedbackDialog open={feedback_open} onClose={() => set_feedback_open(false)} />
    </div>
  );
}
