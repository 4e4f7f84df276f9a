// Small functions the studio cards share.

import { slugOf } from "../geometry";
import { shownWorkspace, type BoardData } from "../boardStore";
import type { Point } from "../types";

export { errorText, friendlyError, GROQ_KEY_MESSAGE } from "../errors";

/** The shown workspace's folder, else the home folder, else "". */
export function activeCwdOf(state: Pick<BoardData, "workspaces" | "activeId" | "homeDir">): string {
  return shownWorkspace(state)?.cwd || state.homeDir || "";
}

function scaled(n: number, unit: number, suffix: string): string {
  return `${(n / unit).toFixed(1).replace(/\.0$/, "")}${suffix}`;
}

/** 999 → "999", 1500 → "1.5k", 2000000 → "2M"; "0" for values that are not finite. */
export function formatCount(n: number): string {
  if (!Number.isFinite(n)) return "0";
  const abs = Math.abs(n);
  if (abs >= 1_000_000_000) return scaled(n, 1_000_000_000, "B");
  if (abs >= 1_000_000) return scaled(n, 1_000_000, "M");
  if (abs >= 1_000) return scaled(n, 1_000, "k");
  return String(Math.round(n));
}

/** A file-name slug of at most 48 characters; "untitled" when nothing is left. */
export function fileSlug(text: string): string {
  return slugOf(text, "").slice(0, 48) || "untitled";
}

export function joinPath(a: string, b: string): string {
  return `${a.replace(/\/+$/, "")}/${b.replace(/^\/+/, "")}`;
}

/** The last non-empty component of a path split at "/" or "\". */
export function baseName(path: string): string {
  const parts = path.split(/[/\\]/).filter((p) => p !== "");
  return parts[parts.length - 1] ?? path;
}

/** The part of `path` below `root`, else `path` unchanged. */
export function relativePath(path: string, root: string): string {
  const r = root.replace(/\/+$/, "");
  return path.startsWith(`${r}/`) ? path.slice(r.length + 1) : path;
}

/** Where a new studio card is first offered: steps of 48, wrapping after five. */
export function defaultNodePosition(nodeCount: number): Point {
  const v = 120 + (nodeCount % 5) * 48;
  return { x: v, y: v };
}

/**
 * The body of the first fenced code block; with a language, the first block
 * whose info line starts with it (any block when none does); the whole text
 * when there is no block. Trimmed.
 */
export function extractFencedBlock(text: string, language?: string): string {
  const blocks = [...text.matchAll(/```[ \t]*([^\n]*)\n([\s\S]*?)```/g)];
  if (blocks.length === 0) return text.trim();
  if (language) {
    const lang = language.toLowerCase();
    const hit = blocks.find((b) => (b[1] ?? "").trim().toLowerCase().startsWith(lang));
    if (hit) return (hit[2] ?? "").trim();
  }
  return (blocks[0]![2] ?? "").trim();
}
