import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../shared/theme/page.css";
import "../shared/pill/pill.css";
import "./onboarding.css";
import { OnboardingPage } from "./OnboardingPage";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <OnboardingPage />
  </StrictMode>,
);
