import { useEffect, useState } from "react";
import { TabBar } from "../ui/TabBar";
import { AudioPanel } from "./AudioPanel";
import { HotkeysPanel } from "./HotkeysPanel";

type RecordingTab = "audio" | "hotkeys";

const TABS = [
  { value: "audio", label: "Audio" },
  { value: "hotkeys", label: "Hotkeys" },
] as const;

function as_tab(tab: string | null): RecordingTab | null {
  return tab === "audio" || tab === "hotkeys" ? tab : null;
}

export interface RecordingSectionProps {
  /** The tab a navigation asked for, if any. */
  requestedTab?: string | null;
  /** Changes with every navigation, so the same tab asked again still switches. */
  request?: number;
}

export function RecordingSection({ requestedTab = null, request = 0 }: RecordingSectionProps) {
  const [tab, set_tab] = useState<RecordingTab>(as_tab(requestedTab) ?? "audio");

  useEffect(() => {
    const asked = as_tab(requestedTab);
    if (asked) set_tab(asked);
  }, [requestedTab, request]);

  return (
    <div className="section-stack">
      <h1 className="visually-hidden">Recording</h1>
      <TabBar value={tab} tabs={TABS} onChange={set_tab} ariaLabel="Recording" />
      {tab === "audio" ? <AudioPanel key="audio" /> : <HotkeysPanel key="hotkeys" />}
    </div>
  );
}
