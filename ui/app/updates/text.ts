// The texts the update pill and the move prompt derive from native answers.

import type { KeyValueStorage } from "../../board/uiStore";
import type { UpdateInfo } from "../ipc";

export const INSTALL_ON_QUIT = "Installs automatically when you quit Corvessa.";
export const MOVE_DISMISSED_KEY = "corvessa.moveToAppsDismissed";

/** The pill's tooltip: the release notes, then the install-on-quit sentence, trimmed. */
export function updateTooltip(info: UpdateInfo): string {
  return `${info.notes ?? ""}\n${INSTALL_ON_QUIT}`.trim();
}

/** The folder holding a bundle: its path without a last "*.app" component; "/" when empty. */
export function bundleFolder(path: string): string {
  const folder = path.replace(/\/[^/]*\.app$/, "");
  return folder === "" ? "/" : folder;
}

/** The bundle path the user chose "Not now" for; nothing when storage cannot be read. */
export function readDismissed(storage: KeyValueStorage | null): string | null {
  try {
    return storage?.getItem(MOVE_DISMISSED_KEY) ?? null;
  } catch {
    return null;
  }
}

export function writeDismissed(storage: KeyValueStorage | null, path: string): void {
  try {
    storage?.setItem(MOVE_DISMISSED_KEY, path);
  } catch {
    // Not remembered: the prompt asks again at the next start.
  }
}
