import type { KeyboardEvent } from "react";
import { error_text, invoke } from "../../bridge";
import { logo_url } from "../../shared/kit";
import { NavKeyHint } from "./NavKeyHint";
import { SectionIcon } from "./SectionIcon";
import { SECTIONS, type SectionId } from "./sections";

export interface SettingsNavProps {
  current: SectionId;
  onSelect: (section: SectionId) => void;
  version: string;
}

function replay_onboarding() {
  invoke("replay_onboarding").catch((error) => console.error("[settings] replay_onboarding failed:", error_text(error)));
}

// Up and Down step through the sections (wrapping), Home and End go to the first and the last.
const NAV_KEYS: Readonly<Record<string, (index: number, count: number) => number>> = {
  ArrowUp: (i, n) => (i - 1 + n) % n,
  ArrowDown: (i, n) => (i + 1) % n,
  Home: () => 0,
  End: (_i, n) => n - 1,
};

export function SettingsNav({ current, onSelect, version }: SettingsNavProps) {
  const on_key_down = (event: KeyboardEvent<HTMLUListElement>) => {
    const move = NAV_KEYS[event.key];
    if (!move || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    const items = [...event.currentTarget.querySelectorAll<HTMLButtonElement>("button")];
    const from = items.indexOf(document.activeElement as HTMLButtonElement);
    if (from < 0) return;
    event.preventDefault();
    const to = move(from, items.length);
    items[to].focus();
    onSelect(SECTIONS[to].id);
  };

  return (
    <nav className="settings-nav" aria-label="Settings sections">
      <img src={logo_url} alt="Quillory" className="settings-nav__logo" draggable={false} />
      <hr className="settings-nav__rule" />
      <ul className="settings-nav__list" onKeyDown={on_key_down}>
        {SECTIONS.map((section) => {
          const selected = section.id === current;
          return (
            <li key={section.id}>
              <button
                type="button"
                className={`settings-nav__item${selected ? " settings-nav__item--current" : ""}`}
                aria-current={selected ? "page" : undefined}
                onClick={() => onSelect(section.id)}
              >
                <SectionIcon section={section.id} />
                {section.label}
              </button>
            </li>
          );
        })}
      </ul>
      <div className="flex-1" />
      <div className="settings-nav__hints">
        <NavKeyHint keyName="Esc" spoken="Escape" label="cancel" />
        <NavKeyHint keyName="↵" spoken="Enter" label="confirm" />
      </div>
      <hr className="settings-nav__rule" />
      <div className="settings-nav__footer">
        <button
          type="button"
          className="settings-nav__replay"
          aria-label="Replay onboarding tutorial"
          title="Replay onboarding"
          onClick={replay_onboarding}
        >
          ?
        </button>
        <p className="text-mono-sm text-muted" data-testid="version">
          {version ? `v${version}` : "—"}
        </p>
      </div>
    </nav>
  );
}
