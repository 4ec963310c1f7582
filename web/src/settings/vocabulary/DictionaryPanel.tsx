import { SectionHeader } from "../../shared/kit/SectionHeader";
import { DictionaryEditor } from "./DictionaryEditor";

export function DictionaryPanel() {
  return (
    <div className="section-stack--tight">
      <SectionHeader
        level={2}
        title="Dictionary"
        description="Custom vocabulary that Whisper biases toward when transcribing. Useful for CLI tools (kubectl, terraform) and proper nouns it otherwise mishears."
      />
      <DictionaryEditor />
    </div>
  );
}
