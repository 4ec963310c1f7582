/** Age of a save for the badge: "just now", "12s ago", "1 min ago", "5 min ago". */
export function format_time_ago(elapsed_ms: number): string {
  const seconds = Math.floor(elapsed_ms / 1000);
  if (seconds < 5) return "just now";
  if (seconds < 60) return `${seconds}s ago`;
  const minutes = Math.floor(seconds / 60);
  return minutes === 1 ? "1 min ago" : `${minutes} min ago`;
}
