import { useCallback, useEffect, useRef, useState } from "react";
import { useBoard, useServices } from "../../app/servicesContext";
import { selectActiveConsoles } from "../boardStore";
import type { Console } from "../types";
import { activeCwdOf } from "./helpers";

/** The shown workspace's folder, else the home folder, else "" (follows the store). */
export function useActiveCwd(): string {
  return useBoard(activeCwdOf);
}

/** The shown workspace's consoles in creation order (a stable list). */
export function useActiveConsoles(): Console[] {
  return useBoard(selectActiveConsoles);
}

/** A message that clears itself `durationMs` after it was last set. */
export function useFlash(durationMs = 3500): [string, (message: string) => void] {
  const { clock } = useServices();
  const [message, setMessage] = useState("");
  const timer = useRef<unknown>(null);
  const set = useCallback(
    (next: string) => {
      if (timer.current !== null) clock.clearTimeout(timer.current);
      timer.current = null;
      setMessage(next);
      if (next) {
        timer.current = clock.setTimeout(() => {
          timer.current = null;
          setMessage("");
        }, durationMs);
      }
    },
    [clock, durationMs],
  );
  useEffect(
    () => () => {
      if (timer.current !== null) clock.clearTimeout(timer.current);
    },
    [clock],
  );
  return [message, set];
}
