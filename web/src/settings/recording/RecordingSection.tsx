import { TabBar } from "../../shared/kit/TabBar";
import { type TabbedSectionProps, useRequestedTab } from "../../shared/kit/use_requested_tab";
import { AudioPanel } from "./AudioPanel";
import { HotkeysPanel } from "./HotkeysPanel";

const TABS = [
  { value: "audio", label: "Audio" },
  { value: "hotkeys", label: "Hotkeys" },
] as const;

export type RecordingSectionProps = TabbedSectionProps;

export function RecordingSection({ requestedTab = null, request = 0 }: RecordingSectionProps) {
  const [tab, set_tab] = useRequestedTab(TABS, requestedTab, request);

  return (
    <div className="section-stack">
      <h1 className="visually-hidden">Recording</h1>
      <TabBar value={tab} tabs={TABS} onChange={set_tab} ariaLabel="Recording" />
      {tab === "audio" ? <AudioPanel key="audio" /> : <HotkeysPanel key="hotkeys" />}
    </div>
  );
}
