// The web preview's logic: addresses, tabs and device presets.

export const DEFAULT_PREVIEW_URL = "http://localhost:3000";

export interface PreviewTab {
  id: string;
  url: string;
}

export interface WebData extends Record<string, unknown> {
  url?: string;
  tabs?: PreviewTab[];
  activeTab?: string;
  device?: string | null;
}

export interface DevicePreset {
  id: string;
  label: string;
  badge: string;
  width: number;
  height: number;
  group: "display" | "phone";
}

export const devicePresets: readonly DevicePreset[] = [
  { id: "d24", label: "24 in · 1920×1080", badge: "24 in monitor", width: 1920, height: 1080, group: "display" },
  { id: "d27", label: "27 in · 2560×1440", badge: "27 in monitor", width: 2560, height: 1440, group: "display" },
  { id: "d32", label: "32 in · 3840×2160", badge: "32 in monitor", width: 3840, height: 2160, group: "display" },
  { id: "iphone-se", label: "iPhone SE · 375×667", badge: "iPhone SE", width: 375, height: 667, group: "phone" },
  { id: "iphone-14-pro", label: "iPhone 14 Pro · 393×852", badge: "iPhone 14 Pro", width: 393, height: 852, group: "phone" },
  {
    id: "iphone-14-pro-max",
    label: "iPhone 14 Pro Max · 430×932",
    badge: "iPhone 14 Pro Max",
    width: 430,
    height: 932,
    group: "phone",
  },
  { id: "pixel-7", label: "Pixel 7 · 412×915", badge: "Pixel 7", width: 412, height: 915, group: "phone" },
  { id: "galaxy-s8p", label: "Galaxy S8+ · 360×740", badge: "Galaxy S8+", width: 360, height: 740, group: "phone" },
];

export function devicePreset(id: unknown): DevicePreset | null {
  return devicePresets.find((d) => d.id === id) ?? null;
}

/** The address as typed, completed the way a browser's address bar would. */
export function normalizePreviewUrl(text: string): string {
  const t = text.trim();
  if (!t) return DEFAULT_PREVIEW_URL;
  if (/^[a-z]+:\/\//i.test(t) || /^about:/i.test(t)) return t;
  if (/^\d+$/.test(t)) return `http://localhost:${t}`;
  if (/^(localhost|127\.|0\.0\.0\.0|\[::1\])/i.test(t)) return `http://${t}`;
  return `https://${t}`;
}

export const REFUSED_ADDRESS = "Only http://, https:// and about:blank addresses can be previewed here.";

/**
 * The address a frame may load, or null. Anything but http, https and
 * about:blank (javascript:, data:, file:, our own scheme, blob: …) would
 * either run script or show files the page must not frame.
 */
export function frameSource(url: string): string | null {
  if (url.trim().toLowerCase() === "about:blank") return "about:blank";
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if ((parsed.protocol !== "http:" && parsed.protocol !== "https:") || !parsed.hostname) return null;
  return parsed.href;
}

/** The host of the address, or the address itself when it has none or does not parse. */
export function hostLabel(url: string): string {
  try {
    return new URL(url).host || url;
  } catch {
    return url;
  }
}

export function isLocalAddress(url: string): boolean {
  return /^https?:\/\/(localhost|127\.0\.0\.1|0\.0\.0\.0|\[::1\])(:|\/|$)/i.test(url);
}

/** The tabs to show: the stored ones, else one tab "t0" on the stored address. */
export function shownTabs(data: WebData): PreviewTab[] {
  if (Array.isArray(data.tabs) && data.tabs.length > 0) return data.tabs;
  return [{ id: "t0", url: typeof data.url === "string" ? data.url : DEFAULT_PREVIEW_URL }];
}

export function activeTabOf(tabs: PreviewTab[], activeId: unknown): PreviewTab {
  return tabs.find((t) => t.id === activeId) ?? tabs[0]!;
}

/** The stored fields for a tab list and an active tab (the first one when the id names none). */
export function tabsPatch(tabs: PreviewTab[], activeId: string): Pick<WebData, "tabs" | "activeTab" | "url"> {
  const active = activeTabOf(tabs, activeId);
  return { tabs, activeTab: active.id, url: active.url };
}

/**
 * Closes a tab; the last one cannot be closed. Closing the active tab shows
 * the tab before it (the new first one when it was first).
 */
export function closeTab(tabs: PreviewTab[], activeId: string, closeId: string): { tabs: PreviewTab[]; activeId: string } | null {
  const at = tabs.findIndex((t) => t.id === closeId);
  if (tabs.length <= 1 || at < 0) return null;
  const rest = tabs.filter((t) => t.id !== closeId);
  const active = activeTabOf(tabs, activeId);
  if (active.id !== closeId) return { tabs: rest, activeId: active.id };
  return { tabs: rest, activeId: rest[Math.max(0, at - 1)]!.id };
}

export interface Size {
  width: number;
  height: number;
}

/** How far a device page is shrunk to fit the area (never enlarged); 1 before the area is measured. */
export function deviceScale(device: Size, area: Size | null): number {
  if (!area || area.width <= 0 || area.height <= 0) return 1;
  return Math.min(1, (area.width - 24) / device.width, (area.height - 24) / device.height);
}

export function deviceBadge(device: DevicePreset, scale: number): { text: string; title: string } {
  const pct = Math.round(scale * 100);
  return {
    text: `${device.badge} · ${device.width}×${device.height} · ${pct}%`,
    title: `${device.width}×${device.height} at ${pct}%`,
  };
}
