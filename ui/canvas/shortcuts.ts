// The window-wide shortcuts, as a table from key events to actions.

import { hasModKey } from "../app/platform";

export type ShortcutAction =
  | { kind: "zoomIn" }
  | { kind: "zoomOut" }
  | { kind: "fit" }
  | { kind: "openAgent" }
  | { kind: "newConsoleDialog" }
  | { kind: "commandBar" }
  /** Show the workspace at this position (0 = first). */
  | { kind: "workspace"; index: number };

export interface KeyLike {
  key: string;
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/**
 * The action of a key press, or null. Only presses with the platform's
 * modifier (Command on a Mac, Control elsewhere) and without Alt count.
 */
export function shortcutAction(e: KeyLike, platform?: string): ShortcutAction | null {
  if (!hasModKey(e, platform) || e.altKey) return null;
  const k = e.key.toLowerCase();
  if (k === "=" || k === "+" || e.code === "NumpadAdd") return { kind: "zoomIn" };
  if (k === "-" || k === "_" || e.code === "NumpadSubtract") return { kind: "zoomOut" };
  if (k === "0" || k === "à" || e.code === "Numpad0") return { kind: "fit" };
  if (k === "t") return e.shiftKey ? { kind: "newConsoleDialog" } : { kind: "openAgent" };
  if (k === "k") return { kind: "commandBar" };
  if (k.length === 1 && k >= "1" && k <= "9") return { kind: "workspace", index: Number(k) - 1 };
  return null;
}
