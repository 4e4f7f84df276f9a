// Small helpers for what lies outside the window: web pages and the home folder.

import type { IpcClient } from "./ipc/client";

/**
 * Opens an address with the system's handler. Should the opener refuse, a
 * new-window request takes over, which the window layer also hands to the
 * system opener (it never makes a second web view).
 */
export function openExternal(ipc: Pick<IpcClient, "openUrl">, url: string): Promise<void> {
  return ipc.openUrl(url).then(
    () => undefined,
    () => {
      window.open(url, "_blank", "noopener");
    },
  );
}

/**
 * A path with the home folder written as "~": only when the path is the home
 * folder itself or lies inside it ("/home/al" leaves "/home/alice/p" alone).
 */
export function homeTilde(path: string, home: string): string {
  const h = home.length > 1 ? home.replace(/\/+$/, "") : home;
  if (h === "" || h === "/") return path;
  if (path === h) return "~";
  if (path.startsWith(h + "/")) return "~" + path.slice(h.length);
  return path;
}
