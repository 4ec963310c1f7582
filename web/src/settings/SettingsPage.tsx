import { useCallback, useEffect, useReducer, useState } from "react";
import { useTabWrap } from "../shared/kit/use_tab_wrap";
import { invoke } from "../bridge";
import { useAppVersion } from "../shared/kit";
import { NoModelNotice } from "./frame/NoModelNotice";
import { PlaceholderSection } from "./frame/PlaceholderSection";
import { UpdateRestartDialog } from "./frame/RestartDialog";
import { SettingsNav } from "./frame/SettingsNav";
import { SECTIONS, resolve_navigation_target, type SectionId } from "./frame/sections";
import { UpdateBanner } from "./frame/UpdateBanner";
import { initial_update_state, update_reducer } from "./frame/update_state";
import { useRestartForUpdate } from "./frame/use_restart_for_update";
import { AboutPanel } from "./about/AboutPanel";
import { AccountSection } from "./account/AccountSection";
import { GeneralSection } from "./general/GeneralSection";
import { OverlaySection } from "./overlay/OverlaySection";
import { RecordingSection } from "./recording/RecordingSection";
import { TranscriptionSection } from "./transcription/TranscriptionSection";
import { SaveIndicator } from "../shared/kit/SaveIndicator";
import { SaveStateProvider } from "../shared/kit/SaveStateProvider";
import { ToastProvider } from "../shared/kit/ToastProvider";
import { useEvent } from "../shared/use_event";
import { VocabularySection } from "./vocabulary/VocabularySection";
import { useWhatsNew } from "./whats_new/use_whats_new";
import { WhatsNewDialog } from "./whats_new/WhatsNewDialog";

/**
 * Which section shows and which tab a navigation asked for. `request` counts navigations, so a
 * section that already shows switches tab when asked again.
 */
interface Navigation {
  section: SectionId;
  tab: string | null;
  request: number;
}

function SectionView({ nav }: { nav: Navigation }) {
  switch (nav.section) {
    case "general":
      return <GeneralSection />;
    case "recording":
      return <RecordingSection requestedTab={nav.tab} request={nav.request} />;
    case "transcription":
      return <TranscriptionSection requestedTab={nav.tab} request={nav.request} />;
    case "overlay":
      return <OverlaySection />;
    case "vocabulary":
      return <VocabularySection requestedTab={nav.tab} request={nav.request} />;
    case "account":
      return <AccountSection />;
    case "about":
      return <AboutPanel />;
    default:
      return <PlaceholderSection title={SECTIONS.find((s) => s.id === nav.section)?.label ?? ""} />;
  }
}

function SettingsFrame() {
  const version = useAppVersion();
  useTabWrap();
  const [nav, set_nav] = useState<Navigation>({ section: "general", tab: null, request: 0 });
  const [update, dispatch] = useReducer(update_reducer, initial_update_state);
  const restart = useRestartForUpdate(() => invoke("restart_for_update"));
  const whats_new = useWhatsNew(version);

  useEffect(() => {
    let active = true;
    invoke("get_pending_update").then(
      (answer) => {
        if (active && answer) dispatch({ type: "pending", info: answer.info, ready: answer.ready, error: answer.error });
      },
      () => undefined,
    );
    return () => {
      active = false;
    };
  }, []);

  // Ctrl+W hides the window, as closing it does (the program keeps running in the tray). A
  // capture surface recording Ctrl+W keeps the key to itself, so this never sees it.
  useEffect(() => {
    const on_key = (event: KeyboardEvent) => {
      if (event.defaultPrevented || !event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return;
      if (event.key !== "w" && event.key !== "W") return;
      event.preventDefault();
      invoke("plugin:window|hide").catch(() => undefined);
    };
    window.addEventListener("keydown", on_key);
    return () => window.removeEventListener("keydown", on_key);
  }, []);

  useEvent("update-available", (info) => dispatch({ type: "available", info }));
  useEvent("update-download-progress", (progress) => dispatch({ type: "progress", progress }));
  useEvent("update-ready", () => dispatch({ type: "ready" }));
  useEvent("update-download-error", (payload) => dispatch({ type: "error", payload }));
  useEvent("navigate-to-section", (payload) => {
    const target = resolve_navigation_target(payload);
    if (target) set_nav((old) => ({ section: target.section, tab: target.tab, request: old.request + 1 }));
  });

  const select = useCallback((section: SectionId) => {
    set_nav((old) => (old.section === section ? old : { section, tab: null, request: old.request + 1 }));
  }, []);

  const open_models = useCallback(() => {
    const target = resolve_navigation_target("models");
    if (target) set_nav((old) => ({ section: target.section, tab: target.tab, request: old.request + 1 }));
  }, []);

  const retry = useCallback(() => {
    dispatch({ type: "retry" });
    // A failed check must not leave the strip saying "preparing…" for a download that never starts.
    invoke("check_for_updates").catch((e: unknown) => dispatch({ type: "error", payload: e }));
  }, []);

  return (
    <>
      <div className="settings-layout">
        <SettingsNav current={nav.section} onSelect={select} version={version} />
        <main className="settings-content">
          <SaveIndicator />
          <div className="settings-column">
            <NoModelNotice onOpenModels={open_models} />
            {update.pending && <UpdateBanner state={update} onRestart={restart.show} onRetry={retry} />}
            <SectionView key={nav.section} nav={nav} />
          </div>
        </main>
      </div>
      <UpdateRestartDialog pending={update.pending} restart={restart} />
      {whats_new.shown && (
        <WhatsNewDialog
          open
          version={whats_new.shown.version}
          notes={whats_new.shown.notes}
          onClose={whats_new.close}
        />
      )}
    </>
  );
}

export function SettingsPage() {
  return (
    <ToastProvider>
      <SaveStateProvider>
        <SettingsFrame />
      </SaveStateProvider>
    </ToastProvider>
  );
}
