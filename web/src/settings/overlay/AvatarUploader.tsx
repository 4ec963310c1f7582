import { useEffect, useRef, useState, type DragEvent } from "react";
import { app_data_dir, error_text, invoke, join_path, to_asset_url } from "../../bridge";
import { Button } from "../../shared/kit";
import { useToast } from "../../shared/kit/ToastProvider";
import { AVATAR_EXTENSIONS, avatar_refusal, file_extension } from "./overlay_rules";

export interface AvatarUploaderProps {
  path: string | null;
  diameter: number;
  onChange: (path: string | null) => void;
}

const ACCEPT = AVATAR_EXTENSIONS.map((e) => `.${e}`).join(",");

export function AvatarUploader({ path, diameter, onChange }: AvatarUploaderProps) {
  const [uploading, set_uploading] = useState(false);
  const [drag_over, set_drag_over] = useState(false);
  const [preview, set_preview] = useState<string | null>(null);
  const chooser = useRef<HTMLInputElement>(null);
  const toast = useToast();

  useEffect(() => {
    if (!path) {
      set_preview(null);
      return;
    }
    let current = true;
    (async () => {
      try {
        const joined = await join_path(await app_data_dir(), path);
        if (current) set_preview(to_asset_url(joined));
      } catch (e) {
        console.error("[avatar] preview resolve failed:", e);
        if (current) set_preview(null);
      }
    })();
    return () => {
      current = false;
    };
  }, [path]);

  const take = async (file: File) => {
    const refusal = avatar_refusal(file.name, file.size);
    if (refusal) {
      toast.error(refusal);
      return;
    }
    set_uploading(true);
    try {
      const bytes = Array.from(new Uint8Array(await file.arrayBuffer()));
      const stored = await invoke("upload_avatar", { bytes, ext: file_extension(file.name) });
      onChange(stored);
      toast.success("Avatar updated");
    } catch (e) {
      toast.error(`Upload failed: ${error_text(e)}`);
    } finally {
      set_uploading(false);
    }
  };

  const use_default = () => {
    invoke("remove_avatar").then(
      () => {
        onChange(null);
        toast.success("Avatar removed");
      },
      (e) => toast.error(`Remove failed: ${error_text(e)}`),
    );
  };

  const on_drag = (event: DragEvent) => {
    event.preventDefault();
    set_drag_over(true);
  };
  const on_drop = (event: DragEvent) => {
    event.preventDefault();
    set_drag_over(false);
    const file = event.dataTransfer?.files?.[0];
    if (file) void take(file);
  };

  return (
    <div className="avatar-uploader">
      <div
        className={`avatar-drop${drag_over ? " avatar-drop--over" : ""}`}
        onDragOver={on_drag}
        onDragEnter={on_drag}
        onDragLeave={() => set_drag_over(false)}
        onDrop={on_drop}
        data-testid="avatar-drop"
      >
        <p className="text-body font-medium">Upload avatar</p>
        <p className="text-caption text-muted">Drop a file or click Browse</p>
        <div className="avatar-drop__buttons">
          <Button variant="primary" size="sm" loading={uploading} onClick={() => chooser.current?.click()}>
            Browse files
          </Button>
          {path && (
            <Button variant="secondary" size="sm" onClick={use_default}>
              Use default
            </Button>
          )}
        </div>
        <p className="text-caption text-muted">PNG · JPG · WebP · GIF · max 5 MB</p>
        <input
          ref={chooser}
          type="file"
          accept={ACCEPT}
          hidden
          aria-label="Avatar file"
          data-testid="avatar-file"
          onChange={(event) => {
            const input = event.currentTarget;
            const file = input.files?.[0];
            if (file) void take(file);
            input.value = "";
          }}
        />
      </div>
      <div className="avatar-preview">
        <p className="text-caption text-muted">Live preview</p>
        <div className="avatar-preview__circle" style={{ width: diameter, height: diameter }} data-testid="avatar-preview">
          {preview ? <img src={preview} alt="Avatar preview" /> : <span className="text-caption text-muted">Default</span>}
        </div>
      </div>
    </div>
  );
}
