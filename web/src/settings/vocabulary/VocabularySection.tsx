import { useEffect, useState } from "react";
import { TabBar } from "../ui/TabBar";
import { DictionaryPanel } from "./DictionaryPanel";
import { MacrosPanel } from "./MacrosPanel";

type VocabularyTab = "macros" | "dictionary";

const TABS = [
  { value: "macros", label: "Macros" },
  { value: "dictionary", label: "Dictionary" },
] as const;

function as_tab(tab: string | null): VocabularyTab | null {
  return tab === "macros" || tab === "dictionary" ? tab : null;
}

export interface VocabularySectionProps {
  requestedTab?: string | null;
  request?: number;
}

export function VocabularySection({ requestedTab = null, request = 0 }: VocabularySectionProps) {
  const [tab, set_tab] = useState<VocabularyTab>(as_tab(requestedTab) ?? "macros");

  useEffect(() => {
    const asked = as_tab(requestedTab);
    if (asked) set_tab(asked);
  }, [requestedTab, request]);

  return (
    <div className="section-stack">
      <h1 className="visually-hidden">Vocabulary</h1>
      <TabBar value={tab} tabs={TABS} onChange={set_tab} ariaLabel="Vocabulary" />
      {tab === "macros" ? <MacrosPanel key="macros" /> : <DictionaryPanel key="dictionary" />}
    </div>
  );
}
