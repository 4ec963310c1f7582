import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../shared/theme/overlay.css";

function OverlayPage() {
  return null;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <OverlayPage />
  </StrictMode>,
);
