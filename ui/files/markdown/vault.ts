// The vault: a folder of notes, its tree, wiki-link resolution, and what a
// click on a link of a rendered page asks for.

import { baseName, joinPath, relativePath } from "../../board/studio/helpers";
import { noteName, resolveRelativePath } from "./render";

export const VAULT_EXTENSIONS = ["md", "markdown"];
export const VAULT_CAP = 2000;

export interface VaultTree {
  name: string;
  path: string;
  dirs: VaultTree[];
  files: string[];
  count: number;
}

function stripMd(text: string): string {
  return text.replace(/\.md$/, "");
}

/** The folder of a path (the path without its last segment). */
export function folderOf(path: string): string {
  const at = path.lastIndexOf("/");
  return at <= 0 ? (at === 0 ? "/" : "") : path.slice(0, at);
}

/**
 * The note a wiki target names: the first file whose name, or whose path below
 * the vault, matches in any letter case; else a new note in the vault folder
 * (else beside the current note).
 */
export function resolveWikiTarget(target: string, files: readonly string[], vault: string, current: string): string {
  const want = stripMd(target.trim().toLowerCase());
  const root = vault.replace(/\/+$/, "");
  for (const file of files) {
    if (noteName(file).toLowerCase() === want) return file;
    if (root && stripMd(relativePath(file, root).toLowerCase()) === want) return file;
  }
  const base = vault || (current ? folderOf(current) : "");
  const name = `${stripMd(target.trim())}.md`;
  return base ? joinPath(base, name) : name;
}

/** The notes whose path below the vault contains the search (trimmed, any case). */
export function filterNotes(files: readonly string[], vault: string, search: string): string[] {
  const q = search.trim().toLowerCase();
  if (!q) return [...files];
  return files.filter((f) => relativePath(f, vault.replace(/\/+$/, "")).toLowerCase().includes(q));
}

const byLocale = (a: string, b: string) => a.localeCompare(b);

/** The folder tree of the given notes below the vault folder. */
export function buildVaultTree(vault: string, files: readonly string[]): VaultTree {
  const rootPath = vault.replace(/\/+$/, "") || "/";
  const root: VaultTree = { name: baseName(rootPath), path: rootPath, dirs: [], files: [], count: 0 };
  for (const file of files) {
    const rel = relativePath(file, rootPath);
    const parts = rel.split("/").filter(Boolean);
    let node = root;
    for (const dir of parts.slice(0, -1)) {
      let next = node.dirs.find((d) => d.name === dir);
      if (!next) {
        next = { name: dir, path: joinPath(node.path, dir), dirs: [], files: [], count: 0 };
        node.dirs.push(next);
      }
      node = next;
    }
    node.files.push(file);
  }
  const finish = (node: VaultTree): number => {
    node.dirs.sort((a, b) => byLocale(a.name, b.name));
    node.files.sort((a, b) => byLocale(baseName(a), baseName(b)));
    node.count = node.files.length + node.dirs.reduce((n, d) => n + finish(d), 0);
    return node.count;
  };
  finish(root);
  return root;
}

/** Every folder from the vault folder down to the note's own folder (empty when outside). */
export function foldersOnTheWay(vault: string, note: string): string[] {
  const root = vault.replace(/\/+$/, "");
  if (!root || !note.startsWith(`${root}/`)) return [];
  const out = [root];
  let at = root;
  for (const part of note.slice(root.length + 1).split("/").slice(0, -1)) {
    if (!part) continue;
    at = `${at}/${part}`;
    out.push(at);
  }
  return out;
}

/** The path as breadcrumbs: the vault's name and the path below it, else the last three segments. */
export function breadcrumbs(path: string, vault: string | undefined): string[] {
  const root = (vault ?? "").replace(/\/+$/, "");
  if (root && path.startsWith(`${root}/`)) {
    return [baseName(root), ...path.slice(root.length + 1).split("/").filter(Boolean)];
  }
  return path.split("/").filter(Boolean).slice(-3);
}

export type LinkAction =
  | { kind: "wiki"; target: string }
  | { kind: "web"; url: string }
  | { kind: "file"; path: string }
  | { kind: "none" };

const WEB_LINK = /^https?:/i;
const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const MD_HREF = /\.(md|markdown)(#.*)?$/i;

/**
 * What a click on an anchor of a rendered page asks for. `folder` is the
 * current note's folder; without one a file link does nothing.
 */
export function linkAction(anchor: Element, folder: string | null): LinkAction {
  const wiki = anchor.getAttribute("data-wiki");
  if (wiki !== null) return { kind: "wiki", target: wiki };
  const href = (anchor.getAttribute("href") ?? "").trim();
  if (WEB_LINK.test(href)) return { kind: "web", url: href };
  if (HAS_SCHEME.test(href)) return { kind: "none" };
  if (MD_HREF.test(href) && folder !== null) {
    const bare = href.replace(/#.*$/, "");
    let decoded = bare;
    try {
      decoded = decodeURI(bare);
    } catch {
      // Kept as written.
    }
    return { kind: "file", path: resolveRelativePath(folder, decoded) };
  }
  return { kind: "none" };
}

/** The nearest anchor at or above the click's target, inside `container`. */
export function anchorOf(target: EventTarget | null, container: Element): Element | null {
  if (!(target instanceof Element)) return null;
  const a = target.closest("a");
  return a && container.contains(a) ? a : null;
}
