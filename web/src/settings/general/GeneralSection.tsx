import { AutostartSetting } from "./AutostartSetting";
import { OutputTargetSetting } from "./OutputTargetSetting";
import { SectionHeader } from "../ui/SectionHeader";

export function GeneralSection() {
  return (
    <div className="section-stack">
      <SectionHeader title="General" description="App-wide preferences." />
      <OutputTargetSetting />
      <AutostartSetting />
    </div>
  );
}

