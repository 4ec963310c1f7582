import { useEffect, useState } from "react";
import type { Tab } from "./TabBar";

/** Props of a section with tabs that a navigation can pick. */
export interface TabbedSectionProps {
  /** The tab a navigation asked for, if any. */
  requestedTab?: string | null;
  /** Changes with every navigation, so the same tab asked again still switches. */
  request?: number;
}

/**
 * The tab a section shows: the one a navigation asked for when it is one of `tabs`, else the first
 * (and a navigation naming none of them leaves the current tab alone).
 */
export function useRequestedTab<T extends string>(tabs: readonly Tab<T>[], requestedTab: string | null, request: number) {
  const pick = (asked: string | null): T | null => tabs.find((tab) => tab.value === asked)?.value ?? null;
  const [tab, set_tab] = useState<T>(pick(requestedTab) ?? tabs[0].value);

  useEffect(() => {
    const asked = pick(requestedTab);
    if (asked) set_tab(asked);
    // `tabs` is a module constant: only a navigation changes the tab from here.
  }, [requestedTab, request]);

  return [tab, set_tab] as const;
}
