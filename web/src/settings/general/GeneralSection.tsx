import { AutostartSetting } from "./AutostartSetting";
import { OutputTargetSetting } from "./OutputTargetSetting";
import { SectionHeader } from "../../shared/kit/SectionHeader";

export function GeneralSection() {
  return (
    <div className="section-stack">
      <SectionHeader title="General" description="App-wide preferences." />
      <OutputTargetSetting />
      <AutostartSetting />
    </div>
  );
}

