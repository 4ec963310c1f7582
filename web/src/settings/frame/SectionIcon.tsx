import type { SectionId } from "./sections";

const common = {
  width: 14,
  height: 14,
  viewBox: "0 0 14 14",
  fill: "none",
  stroke: "currentColor",
  strokeWidth: 1.3,
  strokeLinecap: "round" as const,
  "aria-hidden": true,
};

/** The 14 px line drawing before each section's name. */
export function SectionIcon({ section }: { section: SectionId }) {
  switch (section) {
    case "general":
      return (
        <svg {...common}>
          <circle cx="7" cy="7" r="2.2" />
          <path d="M7 1v1.6M7 11.4V13M1 7h1.6M11.4 7H13M2.8 2.8l1.1 1.1M10.1 10.1l1.1 1.1M2.8 11.2l1.1-1.1M10.1 3.9l1.1-1.1" />
        </svg>
      );
    case "recording":
      return (
        <svg {...common}>
          <circle cx="7" cy="7" r="5.5" opacity="0.35" />
          <circle cx="7" cy="7" r="2.5" fill="currentColor" stroke="none" />
        </svg>
      );
    case "transcription":
      return (
        <svg {...common}>
          <path d="M1.5 3.5h11M1.5 7h8M1.5 10.5h5" />
        </svg>
      );
    case "overlay":
      return (
        <svg {...common}>
          <rect x="1" y="4" width="12" height="6" rx="3" />
          <circle cx="4" cy="7" r="1" fill="currentColor" stroke="none" />
        </svg>
      );
    case "vocabulary":
      return (
        <svg {...common}>
          <path d="M7 3.2C5.6 2.2 3.6 2 1.5 2.3v8.5c2.1-.3 4.1-.1 5.5.9 1.4-1 3.4-1.2 5.5-.9V2.3C10.4 2 8.4 2.2 7 3.2zM7 3.2v8.5" />
        </svg>
      );
    case "account":
      return (
        <svg {...common}>
          <circle cx="7" cy="4.5" r="2.5" />
          <path d="M2 12.5c.6-2.4 2.6-3.8 5-3.8s4.4 1.4 5 3.8" />
        </svg>
      );
    case "about":
      return (
        <svg {...common}>
          <circle cx="7" cy="7" r="5.8" />
          <path d="M7 6.2v3.8" />
          <circle cx="7" cy="4.1" r="0.4" fill="currentColor" />
        </svg>
      );
  }
}
