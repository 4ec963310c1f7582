import { useEffect, useId, useState } from "react";
import { error_text, invoke } from "../../bridge";
import { Card } from "../../shared/kit";
import { Switch } from "../../shared/kit/Switch";

export function AutostartSetting() {
  const [enabled, set_enabled] = useState<boolean | null>(null);
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState<string | null>(null);
  const title_id = useId();

  useEffect(() => {
    let active = true;
    invoke("get_autostart").then(
      (on) => active && set_enabled(Boolean(on)),
      (e) => active && set_error(error_text(e)),
    );
    return () => {
      active = false;
    };
  }, []);

  const toggle = () => {
    if (enabled === null || busy) return;
    const next = !enabled;
    set_busy(true);
    set_error(null);
    invoke("set_autostart", { enabled: next })
      .then(
        () => set_enabled(next),
        (e) => set_error(error_text(e)),
      )
      .finally(() => set_busy(false));
  };

  return (
    <div>
      <Card className="p-6">
        <div className="setting-row">
          <div>
            <h2 className="text-title-sm" id={title_id}>
              Launch on system startup
            </h2>
            <p className="text-body-sm text-body mt-1">Quillory will start automatically when you log in.</p>
          </div>
          <Switch
            checked={enabled ?? false}
            onChange={toggle}
            disabled={busy || enabled === null}
            labelledBy={title_id}
          />
        </div>
      </Card>
      {error !== null && (
        <p className="error-box mt-2" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
