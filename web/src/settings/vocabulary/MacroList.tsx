import { useCallback, useEffect, useState } from "react";
import { error_text, invoke, type MacroConfig } from "../../bridge";
import { Button } from "../../shared/kit";
import { ConfirmDialog } from "../../shared/kit/ConfirmDialog";
import { EmptyState } from "../../shared/kit/EmptyState";
import { useSaveFlash } from "../../shared/kit/SaveStateProvider";
import { useToast } from "../../shared/kit/ToastProvider";
import { useAlive } from "../../shared/use_alive";
import { MacroEditor } from "./MacroEditor";
import { MacroRow } from "./MacroRow";
import { list_with_macro, list_without } from "./macro_rules";

export function MacroList() {
  const [macros, set_macros] = useState<MacroConfig[]>([]);
  const [editor_open, set_editor_open] = useState(false);
  const [editing, set_editing] = useState<number | null>(null);
  const [removing, set_removing] = useState<number | null>(null);
  const toast = useToast();
  const { flash } = useSaveFlash();
  const alive = useAlive();

  const load = useCallback(async () => {
    try {
      const config = await invoke("get_config");
      if (alive.current) set_macros(config.macros ?? []);
    } catch (e) {
      toast.error(`Failed to load macros: ${error_text(e)}`);
    }
  }, [toast]);

  useEffect(() => {
    void load();
  }, [load]);

  // The page shows what the configuration holds after a save, never its own guess.
  const save = async (list: MacroConfig[]) => {
    try {
      await invoke("update_macros", { macros: list });
    } catch (e) {
      toast.error(`Save failed: ${error_text(e)}`);
      throw e;
    }
    await load();
    flash();
  };

  const open_editor = (index: number | null) => {
    set_editing(index);
    set_editor_open(true);
  };

  const save_from_editor = async (macro: MacroConfig) => {
    await save(list_with_macro(macros, macro, editing));
    if (alive.current) set_editor_open(false);
  };

  const confirm_remove = () => {
    if (removing === null) return;
    const index = removing;
    set_removing(null);
    save(list_without(macros, index)).catch(() => undefined);
  };

  const pending = removing !== null ? macros[removing] : undefined;

  return (
    <div className="section-stack--tight">
      {macros.length === 0 ? (
        <EmptyState
          title="No voice macros yet"
          description={
            <>
              Macros rewrite phrases as you speak. Optional, but a huge speedup once you have a few.
              <span className="macro-examples font-mono">
                <span className="block">
                  "deploy staging"<span className="text-amber"> → </span>npm run deploy:staging
                </span>
                <span className="block">
                  k8s<span className="text-amber"> → </span>kubernetes
                </span>
              </span>
            </>
          }
          action={
            <Button variant="primary" size="sm" onClick={() => open_editor(null)}>
              Add your first macro
            </Button>
          }
        />
      ) : (
        <>
          {macros.map((macro, index) => (
            <MacroRow
              key={`${index}:${macro.pattern}`}
              macro={macro}
              onEdit={() => open_editor(index)}
              onRemove={() => set_removing(index)}
            />
          ))}
          <div>
            <Button variant="secondary" size="sm" onClick={() => open_editor(null)}>
              + Add macro
            </Button>
          </div>
        </>
      )}
      <MacroEditor
        open={editor_open}
        macro={editing !== null ? (macros[editing] ?? null) : null}
        onClose={() => set_editor_open(false)}
        onSave={save_from_editor}
      />
      <ConfirmDialog
        open={pending !== undefined}
        title="Remove this macro?"
        description={
          <>
            <code>"{pending?.pattern}"</code> will no longer expand to its replacement.
          </>
        }
        confirmLabel="Remove"
        tone="danger"
        onConfirm={confirm_remove}
        onCancel={() => set_removing(null)}
      />
    </div>
  );
}
