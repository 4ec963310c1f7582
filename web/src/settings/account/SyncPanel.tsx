import { useCallback, useEffect, useRef, useState } from "react";
import { error_text, invoke, type Config } from "../../bridge";
import { Button, Card, Pill } from "../../shared/kit";
import { Field } from "../../shared/kit/Field";
import { TextInput } from "../../shared/kit/TextInput";
import { useSaveFlash } from "../../shared/kit/SaveStateProvider";
import { useToast } from "../../shared/kit/ToastProvider";
import { useAlive } from "../../shared/use_alive";
import "./account.css";

export const SYNC_KEY_SAVE_MS = 600;
const SAMPLE_KEY = "e.g. 3f9a1c7e-52b4-4d0a-9e61-b8c2d4f07a15";

type Busy = "push" | "pull" | null;

interface SyncView {
  stored: boolean;
  version: number;
  last_push: string | null;
  last_pull: string | null;
}

/** Of the stored key only whether there is one is kept: the panel never shows it. */
function sync_view(config: Config): SyncView {
  return {
    stored: typeof config.sync_key === "string" && config.sync_key !== "",
    version: config.sync_version ?? 0,
    last_push: config.sync_last_push_at ?? null,
    last_pull: config.sync_last_pull_at ?? null,
  };
}

export function SyncPanel() {
  const [view, set_view] = useState<SyncView | null>(null);
  const [key_text, set_key_text] = useState("");
  const [password, set_password] = useState("");
  const [busy, set_busy] = useState<Busy>(null);
  const [note, set_note] = useState<string | null>(null);
  const toast = useToast();
  const { flash } = useSaveFlash();
  const alive = useAlive();
  const key_timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const reload = useCallback(() => {
    invoke("get_config").then(
      (config) => {
        if (alive.current) set_view(sync_view(config));
      },
      () => undefined,
    );
  }, []);

  useEffect(() => {
    reload();
    // The pending key save outlives the section on purpose: a key typed just before leaving
    // still gets stored.
  }, [reload]);

  const save_key = (text: string) => {
    invoke("set_sync_key", { syncKey: text }).then(
      () => {
        flash();
        if (!alive.current) return;
        set_key_text("");
        reload();
      },
      (e) => toast.error(`Couldn't save the sync key: ${error_text(e)}`),
    );
  };

  const change_key = (text: string) => {
    set_key_text(text);
    const trimmed = text.trim();
    // Erasing the field does not cancel a save of what was typed before.
    if (trimmed === "") return;
    if (key_timer.current !== null) clearTimeout(key_timer.current);
    key_timer.current = setTimeout(() => {
      key_timer.current = null;
      save_key(trimmed);
    }, SYNC_KEY_SAVE_MS);
  };

  const clear_key = () => {
    invoke("set_sync_key", { syncKey: "" }).then(
      () => {
        flash();
        if (!alive.current) return;
        set_key_text("");
        reload();
      },
      (e) => toast.error(`Couldn't clear the sync key: ${error_text(e)}`),
    );
  };

  const run = async (kind: "push" | "pull") => {
    set_note(null);
    set_busy(kind);
    try {
      if (kind === "push") {
        const version = await invoke("push_sync", { password });
        if (alive.current) set_note(`Pushed (version ${version}).`);
      } else {
        const pulled = await invoke("pull_sync", { password });
        if (alive.current) set_note(pulled ? "Pulled and merged." : "Server has nothing to pull yet.");
      }
      if (alive.current) {
        // The password is needed only for the one exchange.
        set_password("");
        reload();
      }
    } catch (e) {
      toast.error(`${kind === "push" ? "Push" : "Pull"} failed: ${error_text(e)}`);
      if (alive.current) set_password("");
    } finally {
      if (alive.current) set_busy(null);
    }
  };

  if (!view) return null;
  const can_sync = busy === null && password !== "" && view.stored;

  return (
    <div className="sync-panel">
      <Card className="sync-card">
        <div className="sync-card__head">
          <div>
            <h2 className="text-title-sm text-ink">Sync key</h2>
            <p className="text-caption text-muted">Identifies your sync account; needed to push and pull.</p>
          </div>
          <div className="sync-card__status">
            <Pill tone={view.stored ? "accent" : "default"}>{view.stored ? "Stored" : "Not set"}</Pill>
            {view.stored && (
              <Button variant="secondary" size="sm" onClick={clear_key} aria-label="Clear the stored sync key">
                Clear
              </Button>
            )}
          </div>
        </div>
        <Field label="Key">
          <TextInput
            className="font-mono"
            value={key_text}
            autoComplete="off"
            spellCheck={false}
            placeholder={view.stored ? "Replace the stored key (optional)" : SAMPLE_KEY}
            onChange={(event) => change_key(event.target.value)}
          />
        </Field>
      </Card>

      <Card className="sync-card">
        <div>
          <h2 className="text-title-sm text-ink">Sync password</h2>
          <p className="text-caption text-muted">
            Used to encrypt your data before sending it to our server. We can't see it. If you forget it, your cloud
            copy is unrecoverable — local copies on your devices stay intact.
          </p>
        </div>
        <Field label="Password">
          <TextInput
            type="password"
            value={password}
            autoComplete="off"
            placeholder="Sync password"
            onChange={(event) => set_password(event.target.value)}
          />
        </Field>
        <div className="sync-card__actions">
          <Button variant="primary" size="sm" disabled={!can_sync} onClick={() => void run("push")}>
            {busy === "push" ? "Pushing…" : "Push"}
          </Button>
          <Button variant="secondary" size="sm" disabled={!can_sync} onClick={() => void run("pull")}>
            {busy === "pull" ? "Pulling…" : "Pull"}
          </Button>
        </div>
        <dl className="sync-card__facts text-caption text-muted" data-testid="sync-facts">
          <div>
            <dt>Local version: </dt>
            <dd className="font-mono">{view.version}</dd>
          </div>
          <div>
            <dt>Last push: </dt>
            <dd className="font-mono">{view.last_push ?? "—"}</dd>
          </div>
          <div>
            <dt>Last pull: </dt>
            <dd className="font-mono">{view.last_pull ?? "—"}</dd>
          </div>
        </dl>
        {note !== null && (
          <p className="sync-card__note text-body-sm" role="status" data-testid="sync-note">
            {note}
          </p>
        )}
      </Card>
    </div>
  );
}
