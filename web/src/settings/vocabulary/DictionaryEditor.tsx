import { useEffect, useState } from "react";
import { error_text, invoke } from "../../bridge";
import { Button, Card, Pill } from "../../shared/kit";
import { useSaveFlash } from "../../shared/kit/SaveStateProvider";
import { TextInput } from "../../shared/kit/TextInput";
import { useToast } from "../../shared/kit/ToastProvider";
import { TermChip } from "./TermChip";
import { DICTIONARY_SAVE_DELAY_MS, DictionaryPacks, add_term, pack_remaining, remove_term, term_count_text } from "./dictionary_rules";
import { schedule_dictionary_save } from "./dictionary_save";

export function DictionaryEditor() {
  const [terms, set_terms] = useState<string[]>([]);
  const [entry, set_entry] = useState("");
  const toast = useToast();
  const { flash } = useSaveFlash();

  useEffect(() => {
    let alive = true;
    invoke("get_config").then(
      (config) => alive && set_terms(config.dictionary ?? []),
      (e) => toast.error(`Failed to load dictionary: ${error_text(e)}`),
    );
    return () => {
      alive = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const change = (list: string[]) => {
    set_terms(list);
    schedule_dictionary_save(list, DICTIONARY_SAVE_DELAY_MS, {
      saved: flash,
      failed: (text) => toast.error(`Save failed: ${text}`),
    });
  };

  const add = () => {
    if (entry.trim() === "") return;
    const next = add_term(terms, entry);
    set_entry("");
    if (next) change(next);
  };

  return (
    <Card className="p-6 section-stack--tight">
      <div className="dictionary-header">
        <h3 className="text-body font-medium">Terms</h3>
        <Pill tone={terms.length > 0 ? "accent" : "default"}>{term_count_text(terms.length)}</Pill>
      </div>
      {terms.length > 0 && (
        <div className="term-chips" role="list" aria-label="Terms">
          {terms.map((term, index) => (
            <TermChip key={`${index}:${term}`} term={term} onRemove={() => change(remove_term(terms, term))} />
          ))}
        </div>
      )}
      <div className="dictionary-add">
        <TextInput
          value={entry}
          placeholder="e.g. kubectl, terraform, gRPC"
          aria-label="New term"
          onChange={(e) => set_entry(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              add();
            }
          }}
        />
        <Button variant="secondary" disabled={entry.trim() === ""} onClick={add}>
          Add
        </Button>
      </div>
      <div>
        <p className="text-caption text-muted">Quick add — curated lists, deduped against existing terms:</p>
        <div className="dictionary-packs">
          {DictionaryPacks.map((pack) => {
            const left = pack_remaining(terms, pack);
            const none = left.length === 0;
            return (
              <button
                key={pack.name}
                type="button"
                className={`pack-button${none ? " pack-button--done" : ""}`}
                disabled={none}
                title={none ? "All terms already added" : pack.terms.join(", ")}
                onClick={() => !none && change([...terms, ...left])}
              >
                + {pack.name} {none ? "added" : left.length}
              </button>
            );
          })}
        </div>
      </div>
      <p className="text-caption text-muted">
        ~200 token budget. Terms are concatenated into a single <code>"Common terms: X, Y, Z."</code> phrase used as
        Whisper's initial_prompt.
      </p>
    </Card>
  );
}
