import { useRef, type KeyboardEvent } from "react";

export interface Tab<T extends string> {
  value: T;
  label: string;
}

export interface TabBarProps<T extends string> {
  value: T;
  tabs: readonly Tab<T>[];
  onChange: (value: T) => void;
  ariaLabel?: string;
}

/** Pill-shaped row of tabs; the current one is filled amber. Arrow keys move between tabs. */
export function TabBar<T extends string>({ value, tabs, onChange, ariaLabel }: TabBarProps<T>) {
  const list = useRef<HTMLDivElement>(null);

  const on_key = (event: KeyboardEvent, index: number) => {
    const step = event.key === "ArrowRight" ? 1 : event.key === "ArrowLeft" ? -1 : 0;
    if (step === 0) return;
    event.preventDefault();
    const next = (index + step + tabs.length) % tabs.length;
    onChange(tabs[next].value);
    list.current?.querySelectorAll<HTMLButtonElement>("[role=tab]")[next]?.focus();
  };

  return (
    <div className="tab-bar" role="tablist" aria-label={ariaLabel} ref={list}>
      {tabs.map((tab, index) => {
        const selected = tab.value === value;
        return (
          <button
            key={tab.value}
            type="button"
            role="tab"
            aria-selected={selected}
            className={`tab-bar__tab${selected ? " tab-bar__tab--selected" : ""}`}
            onClick={() => onChange(tab.value)}
            onKeyDown={(event) => on_key(event, index)}
          >
            {tab.label}
          </button>
        );
      })}
    </div>
  );
}
