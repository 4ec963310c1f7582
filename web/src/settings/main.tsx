import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../shared/theme/page.css";
import "./settings.css";
import { SettingsPage } from "./SettingsPage";
import { invoke } from "../bridge";

// A page that went away without its pagehide (the web process crashed while a shortcut was being
// recorded) left the hotkeys suspended; a fresh page takes them back. Nothing happens otherwise.
invoke("resume_hotkeys").catch(() => undefined);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <SettingsPage />
  </StrictMode>,
);
