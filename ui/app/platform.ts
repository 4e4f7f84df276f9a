// The platform modifier: Command on Mac platforms, Control elsewhere.

function platformString(): string {
  if (typeof navigator === "undefined") return "";
  const nav = navigator as Navigator & { userAgentData?: { platform?: string } };
  return nav.userAgentData?.platform || nav.platform || "";
}

export function isMacPlatform(platform: string = platformString()): boolean {
  return /mac|iphone|ipad|ipod/i.test(platform);
}

/**
 * A label or shortcut written with "⌘", as this platform shows it: "⌘K"
 * stays on a Mac and reads "Ctrl+K" elsewhere.
 */
export function modKeyLabel(label: string, platform: string = platformString()): string {
  if (isMacPlatform(platform)) return label;
  return label.replace(/\u2318\s?/g, "Ctrl+");
}

/** Whether a key event carries the platform modifier. */
export function hasModKey(e: { metaKey: boolean; ctrlKey: boolean }, platform: string = platformString()): boolean {
  return isMacPlatform(platform) ? e.metaKey : e.ctrlKey;
}

/** What this machine is called in texts such as "on this Mac": "Mac" there, "computer" elsewhere. */
export function machineName(platform: string = platformString()): string {
  return isMacPlatform(platform) ? "Mac" : "computer";
}
