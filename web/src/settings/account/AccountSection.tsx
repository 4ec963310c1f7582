import { SectionHeader } from "../../shared/kit/SectionHeader";
import { SyncPanel } from "./SyncPanel";

export function AccountSection() {
  return (
    <div className="section-stack">
      <SectionHeader
        title="Sync"
        description="End-to-end encrypted sync of macros, dictionary, theme, and processing rules across your devices."
      />
      <SyncPanel />
    </div>
  );
}
