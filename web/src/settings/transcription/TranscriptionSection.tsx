import { useEffect, useState } from "react";
import { TabBar } from "../ui/TabBar";
import { ModelsPanel } from "./ModelsPanel";
import { ProcessingPanel } from "./ProcessingPanel";

type TranscriptionTab = "models" | "processing";

const TABS = [
  { value: "models", label: "Models" },
  { value: "processing", label: "Processing" },
] as const;

function as_tab(tab: string | null): TranscriptionTab | null {
  return tab === "models" || tab === "processing" ? tab : null;
}

export interface TranscriptionSectionProps {
  requestedTab?: string | null;
  request?: number;
}

export function TranscriptionSection({ requestedTab = null, request = 0 }: TranscriptionSectionProps) {
  const [tab, set_tab] = useState<TranscriptionTab>(as_tab(requestedTab) ?? "models");

  useEffect(() => {
    const asked = as_tab(requestedTab);
    if (asked) set_tab(asked);
  }, [requestedTab, request]);

  return (
    <div className="section-stack">
      <h1 className="visually-hidden">Transcription</h1>
      <TabBar value={tab} tabs={TABS} onChange={set_tab} ariaLabel="Transcription" />
      {tab === "models" ? <ModelsPanel key="models" /> : <ProcessingPanel key="processing" />}
    </div>
  );
}
