import { useEffect, useState } from "react";
import { get_app_version } from "./app_version";

/** The application version once known; empty when the query fails. */
export function useAppVersion(): string {
  const [version, set_version] = useState("");
  useEffect(() => {
    let active = true;
    get_app_version().then(
      (v) => active && set_version(v),
      () => active && set_version(""),
    );
    return () => {
      active = false;
    };
  }, []);
  return version;
}
