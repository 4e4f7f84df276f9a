// Keys a console's terminal leaves to the application's shortcuts.

import { hasModKey } from "../app/platform";

const SHORTCUT_KEYS = /^[tTkK1-9]$/;

/**
 * Whether the terminal should take the key: everything except the platform
 * modifier (Command on a Mac, Control elsewhere) without Alt together with
 * t, T, k, K or a digit 1 to 9.
 */
export function terminalTakesKey(
  e: Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "altKey">,
  platform?: string,
): boolean {
  if (e.altKey || !hasModKey(e, platform)) return true;
  return !SHORTCUT_KEYS.test(e.key);
}
