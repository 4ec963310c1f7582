import { useMemo } from "react";
import { Button } from "../../shared/kit";
import { Modal } from "../../shared/kit/Modal";
import { parse_release_notes } from "./release_notes";
import { render_note_inline } from "./render_note_inline";
import "./whats_new.css";

export interface WhatsNewDialogProps {
  open: boolean;
  version: string;
  notes: string;
  onClose: () => void;
}

export function WhatsNewDialog({ open, version, notes, onClose }: WhatsNewDialogProps) {
  const groups = useMemo(() => parse_release_notes(notes), [notes]);
  return (
    <Modal open={open} onClose={onClose} title={`What's new in v${version}`} size="lg">
      <div className="whats-new" data-testid="whats-new-notes">
        {groups.length === 0 && (
          <p className="text-body-sm text-muted">No release notes available for this version.</p>
        )}
        {groups.map((group, g) => (
          <section key={g} className="whats-new__group" aria-label={group.heading}>
            <h3 className="text-caption-up uppercase text-amber">{group.heading}</h3>
            <ul className="whats-new__list">
              {group.bullets.map((bullet, b) => (
                <li key={b} className="text-body-sm text-body">
                  {render_note_inline(bullet)}
                </li>
              ))}
            </ul>
          </section>
        ))}
      </div>
      <div className="dialog-actions dialog-actions--ruled">
        <Button variant="primary" size="sm" onClick={onClose}>
          Got it
        </Button>
      </div>
    </Modal>
  );
}
