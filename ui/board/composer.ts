// Rules of the team composer, apart from its form.

import type { CliInfo } from "../app/ipc/types";
import { CliCatalog, cliEntry } from "../terminals/catalog";
import type { TeamRole } from "./names";
import type { TeamSpec } from "./placement";

export const MIN_SLOTS = 1;
export const MAX_SLOTS = 12;

export const teamColors: readonly string[] = [
  "#f97316", "#60a5fa", "#22c55e", "#eab308", "#a855f7", "#ec4899", "#14b8a6", "#ef4444",
];

export const cliGlyphs: Readonly<Record<string, { glyph: string; color: string }>> = {
  claude: { glyph: "Cl", color: "#d97757" },
  codex: { glyph: "Cx", color: "#e5e7eb" },
  gemini: { glyph: "Ge", color: "#60a5fa" },
  opencode: { glyph: "Oc", color: "#a3e635" },
  aider: { glyph: "Ai", color: "#22c55e" },
  amp: { glyph: "Am", color: "#f472b6" },
  goose: { glyph: "Go", color: "#facc15" },
  cursor: { glyph: "Cu", color: "#c4b5fd" },
  copilot: { glyph: "Co", color: "#93c5fd" },
  qwen: { glyph: "Qw", color: "#a78bfa" },
  crush: { glyph: "Cr", color: "#fb7185" },
  droid: { glyph: "Dr", color: "#fdba74" },
  shell: { glyph: "$_", color: "#9b8f84" },
};

export function glyphFor(id: string): { glyph: string; color: string } {
  return cliGlyphs[id] ?? { glyph: id.slice(0, 2), color: "#9b8f84" };
}

/** "Claude Code" → "Claude", "Gemini CLI" → "Gemini". */
export function cliShortName(id: string): string {
  return (cliEntry(id)?.name ?? id).replace(/ (Code|CLI)$/, "");
}

/** "FRONTEND" → "Frontend". */
export function roleLabel(role: TeamRole): string {
  return role.name.charAt(0).toUpperCase() + role.name.slice(1).toLowerCase();
}

/**
 * The CLIs a slot may hold: the installed ones plus the shell when detection
 * found any, else every catalogue entry; catalogue order, shell last.
 */
export function availableClis(detected: CliInfo[] | null): string[] {
  const installed = new Set((detected ?? []).filter((d) => d.installed).map((d) => d.id));
  const ids = CliCatalog.map((e) => e.id).filter((id) => id !== "shell");
  const chosen = installed.size > 0 ? ids.filter((id) => installed.has(id)) : ids;
  return [...chosen, "shell"];
}

export function defaultSlotCli(defaultCli: string, available: readonly string[]): string {
  if (available.includes(defaultCli)) return defaultCli;
  return available[0] ?? "claude";
}

/** Clamps the count to 1..12, dropping from the end or repeating the last slot. */
export function resizeSlots(slots: readonly string[], count: number, fallback: string): string[] {
  const n = Math.min(MAX_SLOTS, Math.max(MIN_SLOTS, Math.floor(count)));
  if (n <= slots.length) return slots.slice(0, n);
  const fill = slots[slots.length - 1] ?? fallback;
  return [...slots, ...Array.from({ length: n - slots.length }, () => fill)];
}

/** Moves one slot to the next (+1) or previous (-1) available CLI, wrapping. */
export function cycleSlot(slots: readonly string[], index: number, step: 1 | -1, available: readonly string[]): string[] {
  if (available.length === 0) return slots.slice();
  const at = available.indexOf(slots[index] ?? "");
  const next = available[(at + step + available.length) % available.length]!;
  return slots.map((s, i) => (i === index ? next : s));
}

/** Slots holding a CLI that is not available take the fallback. */
export function keepSlotsValid(slots: readonly string[], available: readonly string[], fallback: string): string[] {
  return slots.map((s) => (available.includes(s) ? s : fallback));
}

/** "2 Claude + 1 Codex": counts per CLI in the order of first appearance. */
export function slotSummary(slots: readonly string[]): string {
  const counts = new Map<string, number>();
  for (const s of slots) counts.set(s, (counts.get(s) ?? 0) + 1);
  return [...counts].map(([id, n]) => `${n} ${cliShortName(id)}`).join(" + ");
}

export interface ComposerForm {
  name: string;
  color: string;
  role: TeamRole | null;
  rolePrompt: string;
  slots: string[];
  worktree: boolean;
}

/** Choosing a role fills name, colour and prompt; choosing it again only clears the choice. */
export function chooseRole(form: ComposerForm, role: TeamRole): ComposerForm {
  if (form.role?.id === role.id) return { ...form, role: null };
  return { ...form, role, name: role.name, color: role.color, rolePrompt: role.rolePrompt };
}

export function specFrom(form: ComposerForm): TeamSpec {
  return {
    name: form.name.trim() || form.role?.name || "TEAM",
    role: form.role?.role ?? "",
    color: form.color,
    rolePrompt: form.rolePrompt,
    slots: [...form.slots],
    worktree: form.worktree,
  };
}
