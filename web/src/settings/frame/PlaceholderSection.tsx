import { Card } from "../../shared/kit";
import { SectionHeader } from "../../shared/kit/SectionHeader";

/** Stands in for a section that this version does not offer yet. */
export function PlaceholderSection({ title }: { title: string }) {
  return (
    <div className="section-stack">
      <SectionHeader title={title} />
      <Card variant="flat" className="p-6">
        <p className="text-body-sm text-muted">These settings are not available in this version yet.</p>
      </Card>
    </div>
  );
}
