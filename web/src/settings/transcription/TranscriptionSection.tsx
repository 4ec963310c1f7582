import { TabBar } from "../../shared/kit/TabBar";
import { type TabbedSectionProps, useRequestedTab } from "../../shared/kit/use_requested_tab";
import { ModelsPanel } from "./ModelsPanel";
import { ProcessingPanel } from "./ProcessingPanel";

const TABS = [
  { value: "models", label: "Models" },
  { value: "processing", label: "Processing" },
] as const;

export type TranscriptionSectionProps = TabbedSectionProps;

export function TranscriptionSection({ requestedTab = null, request = 0 }: TranscriptionSectionProps) {
  const [tab, set_tab] = useRequestedTab(TABS, requestedTab, request);

  return (
    <div className="section-stack">
      <h1 className="visually-hidden">Transcription</h1>
      <TabBar value={tab} tabs={TABS} onChange={set_tab} ariaLabel="Transcription" />
      {tab === "models" ? <ModelsPanel key="models" /> : <ProcessingPanel key="processing" />}
    </div>
  );
}
