import { app_version } from "../../bridge";

/** The application's version, e.g. "0.1.15". Rejects with the error text on failure. */
export function get_app_version(): Promise<string> {
  return app_version();
}
