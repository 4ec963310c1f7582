import { SectionHeader } from "../../shared/kit/SectionHeader";
import { ModelList } from "./ModelList";

export function ModelsPanel() {
  return (
    <div className="section-stack--tight">
      <SectionHeader
        level={2}
        title="Models"
        description="Whisper models trade size for accuracy. English-only models are slightly faster on English; multilingual models support ~99 languages. Look for the Recommended badge if you're not sure."
      />
      <ModelList />
    </div>
  );
}
