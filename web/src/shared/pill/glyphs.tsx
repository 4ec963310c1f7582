export function CheckGlyph() {
  return (
    <svg width="10" height="10" viewBox="0 0 24 24" fill="none" aria-hidden="true">
      <path
        d="M5 12.5L9 16.5L19 7.5"
        stroke="currentColor"
        strokeWidth="3"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

export function ExclamationGlyph() {
  return (
    <svg width="10" height="10" viewBox="0 0 24 24" fill="none" aria-hidden="true">
      <line x1="12" y1="5" x2="12" y2="13" stroke="currentColor" strokeWidth="3" strokeLinecap="round" />
      <circle cx="12" cy="18" r="1.6" fill="currentColor" stroke="currentColor" strokeWidth="3" strokeLinecap="round" />
    </svg>
  );
}

export function PauseGlyph() {
  return (
    <svg width="9" height="9" viewBox="0 0 9 9" aria-hidden="true">
      <rect x="1" y="0.5" width="2.5" height="8" rx="1" fill="currentColor" />
      <rect x="5.5" y="0.5" width="2.5" height="8" rx="1" fill="currentColor" />
    </svg>
  );
}
