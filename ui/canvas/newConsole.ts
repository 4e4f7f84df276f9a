// Rules of the new-console dialog that do not need the dialog.

import type { CliInfo } from "../app/ipc/types";

export const MIN_COUNT = 1;
export const MAX_COUNT = 12;

/** The count field's value: whole, within 1..12; anything that is not a number counts as 1. */
export function clampCount(raw: string | number): number {
  const n = typeof raw === "number" ? raw : raw.trim() === "" ? NaN : Number(raw);
  if (!Number.isFinite(n)) return MIN_COUNT;
  return Math.min(MAX_COUNT, Math.max(MIN_COUNT, Math.trunc(n)));
}

/**
 * The names to launch with, from the typed name (trimmed) and the free name
 * offered when the dialog opened; undefined lets the placement pick free names.
 */
export function launchNames(count: number, typed: string, offered: string): string[] | undefined {
  const name = typed.trim();
  if (count <= 1) return [name || offered];
  if (name !== "" && name !== offered) return Array.from({ length: count }, (_, i) => `${name} ${i + 1}`);
  return undefined;
}

export type ChipState = "installed" | "missing" | "unknown";

/** What detection says of a CLI: unknown before it answered and for CLIs it does not list. */
export function chipState(detected: readonly CliInfo[] | null, id: string): ChipState {
  const info = detected?.find((d) => d.id === id);
  if (!info) return "unknown";
  return info.installed ? "installed" : "missing";
}

export const CHIP_MARKS: Readonly<Record<ChipState, string>> = { installed: "✓", missing: "✗", unknown: "·" };

export function launchLabel(launching: boolean, count: number): string {
  if (launching) return "Launching…";
  return count > 1 ? `Launch ${count} consoles` : "Launch console";
}
