export function TermChip({ term, onRemove }: { term: string; onRemove: () => void }) {
  return (
    <span className="term-chip" role="listitem">
      <span>{term}</span>
      <button type="button" className="term-chip__remove" aria-label={`Remove ${term}`} onClick={onRemove}>
        ×
      </button>
    </span>
  );
}
