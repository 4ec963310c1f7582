import { useEffect, useState } from "react";
import { Button } from "./kit";
import { models_folder } from "./no_model";

export interface ModelsFolderPathProps {
  /** The row's own class, as each page lays it out. */
  className: string;
  /** Called once the folder is known and drawn (the row makes its box taller). */
  onShown?: () => void;
}

/** The models folder, where a model file can be put by hand, with a button that copies its path. */
export function ModelsFolderPath({ className, onShown }: ModelsFolderPathProps) {
  const [folder, set_folder] = useState<string | null>(null);
  const [copied, set_copied] = useState(false);

  useEffect(() => {
    let alive = true;
    models_folder().then(
      (path) => alive && set_folder(path),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    if (folder !== null) onShown?.();
    // Once per folder: a new callback from the parent's render is no new folder.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [folder]);

  if (folder === null) return null;
  const copy = () => {
    navigator.clipboard.writeText(folder).then(
      () => set_copied(true),
      () => set_copied(false),
    );
  };
  return (
    <div className={className}>
      <code className="text-mono-sm text-ink" data-testid="models-folder">
        {folder}
      </code>
      <Button variant="secondary" size="sm" onClick={copy}>
        {copied ? "Copied" : "Copy path"}
      </Button>
    </div>
  );
}
