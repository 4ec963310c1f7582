import { TabBar } from "../../shared/kit/TabBar";
import { type TabbedSectionProps, useRequestedTab } from "../../shared/kit/use_requested_tab";
import { DictionaryPanel } from "./DictionaryPanel";
import { MacrosPanel } from "./MacrosPanel";

const TABS = [
  { value: "macros", label: "Macros" },
  { value: "dictionary", label: "Dictionary" },
] as const;

export type VocabularySectionProps = TabbedSectionProps;

export function VocabularySection({ requestedTab = null, request = 0 }: VocabularySectionProps) {
  const [tab, set_tab] = useRequestedTab(TABS, requestedTab, request);

  return (
    <div className="section-stack">
      <h1 className="visually-hidden">Vocabulary</h1>
      <TabBar value={tab} tabs={TABS} onChange={set_tab} ariaLabel="Vocabulary" />
      {tab === "macros" ? <MacrosPanel key="macros" /> : <DictionaryPanel key="dictionary" />}
    </div>
  );
}
