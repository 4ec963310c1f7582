import { SectionHeader } from "../../shared/kit/SectionHeader";
import { MacroList } from "./MacroList";

export function MacrosPanel() {
  return (
    <div className="section-stack--tight">
      <SectionHeader
        level={2}
        title="Voice Macros"
        description="Map spoken phrases to replacement text. Exact-match macros replace the entire transcription; regex macros substitute matching portions."
      />
      <MacroList />
    </div>
  );
}
