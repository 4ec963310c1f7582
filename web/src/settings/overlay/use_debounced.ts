import { useEffect, useState } from "react";

/** The value as it stood `delay_ms` after its last change; the initial value is `initial`. */
export function useDebounced<T>(value: T, delay_ms: number, initial: T): T {
  const [settled, set_settled] = useState<T>(initial);
  useEffect(() => {
    const timer = setTimeout(() => set_settled(value), delay_ms);
    return () => clearTimeout(timer);
  }, [value, delay_ms]);
  return settled;
}
