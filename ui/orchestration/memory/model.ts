// Project memory: short, durable facts about a repository that are pushed
// into agent consoles. Facts live in ".rill-harbor/memory.json" inside the
// workspace folder ("repo") and inside the home folder ("global").
//
// A scope's list is written only once it has been read: a write to a scope
// still loading waits for the load, and a scope whose file could not be read
// refuses writes, so an unreadable file is never replaced by a shorter list.

import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { IpcClient } from "../../app/ipc/client";
import type { Clock } from "../../app/clock";
import type { IdSource } from "../../board/ids";
import { baseName, expandTilde, firstJsonObject } from "../helpers";
import { errorText as plainErrorText } from "../../board/errors";

export const memoryCategories = ["Context", "Architecture", "Structure", "Commands", "Conventions", "Gotchas"] as const;
export type MemoryCategory = (typeof memoryCategories)[number];
export type MemoryScope = "repo" | "global";
export type LoadStatus = "loading" | "loaded" | "failed";

export interface MemoryEntry {
  id: string;
  category: MemoryCategory;
  title: string;
  body: string;
  scope: MemoryScope;
  source: "manual" | "scanned";
  enabled: boolean;
  updatedMs?: number;
}

export interface MemoryFile {
  version: 1;
  entries: MemoryEntry[];
}

const ID_LEN = 8;
const MEMORY_DIR = "/.rill-harbor/";

export function normalizeCategory(value: unknown): MemoryCategory {
  if (typeof value === "string" && (memoryCategories as readonly string[]).includes(value)) return value as MemoryCategory;
  const lower = (value === undefined || value === null ? "" : String(value)).toLowerCase();
  for (const c of memoryCategories) {
    const cl = c.toLowerCase();
    if (cl === lower || (lower !== "" && lower.startsWith(cl.slice(0, 5)))) return c;
  }
  return "Context";
}

export function normalizeEntries(value: unknown, scope: MemoryScope, newId: IdSource): MemoryEntry[] {
  if (!Array.isArray(value)) return [];
  const out: MemoryEntry[] = [];
  for (const raw of value) {
    if (!raw || typeof raw !== "object" || Array.isArray(raw)) continue;
    const o = raw as Record<string, unknown>;
    const title = o.title === undefined || o.title === null ? "" : String(o.title).trim();
    const entry: MemoryEntry = {
      id: typeof o.id === "string" ? o.id : newId(ID_LEN),
      category: normalizeCategory(o.category),
      title: title === "" ? "Untitled" : title,
      body: o.body === undefined || o.body === null ? "" : String(o.body),
      scope,
      source: o.source === "scanned" ? "scanned" : "manual",
      enabled: o.enabled !== false,
    };
    if (typeof o.updatedMs === "number") entry.updatedMs = o.updatedMs;
    out.push(entry);
  }
  return out;
}

/** The stored form: two-space indentation and one final line break. */
export function serializeMemory(scope: MemoryScope, entries: readonly MemoryEntry[]): string {
  const file: MemoryFile = { version: 1, entries: entries.map((e) => ({ ...e, scope })) };
  return JSON.stringify(file, null, 2) + "\n";
}

/** The entries of a stored file's text (a bare list is accepted too); throws on bad JSON. */
export function parseMemoryFile(text: string, scope: MemoryScope, newId: IdSource): MemoryEntry[] {
  const value: unknown = JSON.parse(text);
  const list = Array.isArray(value) ? value : value && typeof value === "object" ? (value as { entries?: unknown }).entries : undefined;
  return normalizeEntries(list, scope, newId);
}

function trimSlash(path: string): string {
  return path.length > 1 ? path.replace(/\/$/, "") : path;
}

/**
 * The repository folder of a workspace folder, or null when the folder names
 * no repository of its own (empty, "~" or the home folder itself): its
 * memory would be the global memory under another name.
 */
export function repoFolder(folder: string, home: string): string | null {
  const w = folder.trim();
  if (w === "" || w === "~" || w === "~/") return null;
  const resolved = trimSlash(expandTilde(w, home));
  if (home !== "" && resolved === trimSlash(home)) return null;
  return resolved;
}

export function memoryPathIn(folder: string): string {
  return trimSlash(folder) + MEMORY_DIR + "memory.json";
}

export function newMemoryEntry(newId: IdSource, scope: MemoryScope, overrides: Partial<MemoryEntry> = {}): MemoryEntry {
  return { id: newId(ID_LEN), category: "Context", title: "", body: "", scope, source: "manual", enabled: true, ...overrides };
}

/** The block pushed into consoles; empty without entries. */
export function memoryText(folder: string, entries: readonly MemoryEntry[]): string {
  if (entries.length === 0) return "";
  const lines = [`Project memory (${baseName(folder || "~")}) — keep these facts in mind:`];
  for (const cat of memoryCategories) {
    const group = entries.filter((e) => e.category === cat);
    if (group.length === 0) continue;
    lines.push("", `## ${cat}`);
    for (const e of group) {
      const body = e.body.trim();
      if (body === "") lines.push(`- ${e.title}`);
      else if (!body.includes("\n")) lines.push(`- ${e.title}: ${body}`);
      else lines.push(`- ${e.title}: \n  ${body.replace(/\n/g, "\n  ")}`);
    }
  }
  return lines.join("\n");
}

const CATEGORY_LIST = memoryCategories.join("|");

export function scanPrompt(known: readonly MemoryEntry[]): string {
  const lines = [
    "You are building a long-lived memory for coding agents working in this repository.",
    "Explore the repo READ-ONLY (README, package manifests, configs, top-level folders, key source files). Do not modify anything.",
    "Then output ONLY a JSON object, no prose, no markdown fence:",
    `{"entries":[{"category":"${CATEGORY_LIST}","title":"short title (max 8 words)","body":"1-4 concise lines"}]}`,
    "",
    "Guidelines:",
    "- 8 to 20 entries, each one durable, verifiable fact an agent needs before editing code.",
    "- Context: what the project is and for whom. Architecture: how the main parts fit together. Structure: key folders/files and what lives there.",
    "- Commands: exact install / dev / build / test / lint commands. Conventions: style, patterns, naming. Gotchas: pitfalls, non-obvious constraints.",
  ];
  if (known.length > 0) {
    lines.push("- Skip facts already known:");
    for (const e of known) lines.push(`- [${e.category}] ${e.title}`);
  } else lines.push("");
  return lines.join("\n");
}

/** The proposed entries of a scan reply: objects with a non-empty title. */
export function parseScanReply(reply: string): Record<string, unknown>[] {
  let list: unknown = firstJsonObject(reply)?.entries;
  if (!Array.isArray(list)) {
    const start = reply.indexOf("[");
    const end = reply.lastIndexOf("]");
    list = [];
    if (start >= 0 && end > start) {
      try {
        list = JSON.parse(reply.slice(start, end + 1));
      } catch {
        list = [];
      }
    }
  }
  if (!Array.isArray(list)) return [];
  return list.filter(
    (e): e is Record<string, unknown> =>
      !!e && typeof e === "object" && !Array.isArray(e) && typeof (e as { title?: unknown }).title === "string" && (e as { title: string }).title.trim() !== "",
  );
}

export function refreshPrompt(entry: MemoryEntry): string {
  return (
    "Re-check this memory fact against the CURRENT state of this repository (read-only, do not modify anything) and rewrite it so it is accurate and concise.\n" +
    `Fact: [${entry.category}] ${entry.title}\n` +
    `${entry.body}\n\n` +
    `Output ONLY a JSON object: {"category":"${CATEGORY_LIST}","title":"...","body":"..."}`
  );
}

// ---------------------------------------------------------------------------
// The store

export const REPO_UNAVAILABLE = "This workspace has no repository folder (it is the home folder): use All repos";

export interface MemoryState {
  /** "repo" entries by workspace folder, present once loaded. */
  repo: Record<string, MemoryEntry[]>;
  global: MemoryEntry[];
  globalLoaded: boolean;
  /** Load status of each folder's "repo" scope. */
  repoStatus: Record<string, LoadStatus>;
  globalStatus: LoadStatus | undefined;
  /** Folders being loaded. */
  loading: Record<string, true>;
  error?: string;
}

export type MemoryStore = UseBoundStore<StoreApi<MemoryState>>;

export interface MemoryDeps {
  fs: Pick<IpcClient["fs"], "exists" | "readText" | "writeText" | "homeDir">;
  clock: Pick<Clock, "now">;
  newId: IdSource;
  /** The board's home folder; empty while unknown. */
  homeDir: () => string;
}

export interface MemoryModel {
  store: MemoryStore;
  homeDir(): Promise<string>;
  /** The file of a scope, or null when the scope is unavailable for that folder. */
  memoryFilePath(scope: MemoryScope, folder: string): Promise<string | null>;
  repoAvailable(folder: string): Promise<boolean>;
  loadMemory(scope: MemoryScope, folder: string): Promise<MemoryEntry[]>;
  ensureMemoryLoaded(folder: string): Promise<void>;
  memoryEntriesOf(folder: string): { repo: MemoryEntry[]; global: MemoryEntry[] };
  enabledMemory(folder: string): MemoryEntry[];
  setMemoryEntries(scope: MemoryScope, folder: string, entries: MemoryEntry[]): Promise<void>;
  upsertMemoryEntry(folder: string, entry: MemoryEntry): Promise<void>;
  addMemoryEntries(folder: string, scope: MemoryScope, entries: MemoryEntry[]): Promise<void>;
  removeMemoryEntry(folder: string, entry: MemoryEntry): Promise<void>;
  newMemoryEntry(scope: MemoryScope, overrides?: Partial<MemoryEntry>): MemoryEntry;
}

export function createMemoryModel(deps: MemoryDeps): MemoryModel {
  const { fs, clock, newId } = deps;
  const store: MemoryStore = create<MemoryState>()(() => ({
    repo: {},
    global: [],
    globalLoaded: false,
    repoStatus: {},
    globalStatus: undefined,
    loading: {},
  }));
  // One load at a time per scope: a second caller shares the first one's promise.
  const inflight = new Map<string, Promise<MemoryEntry[]>>();
  const loadErrors = new Map<string, string>();
  const key = (scope: MemoryScope, folder: string) => (scope === "global" ? "global" : `repo:${folder}`);

  async function homeDir(): Promise<string> {
    const h = deps.homeDir();
    return h !== "" ? h : await fs.homeDir();
  }

  async function memoryFilePath(scope: MemoryScope, folder: string): Promise<string | null> {
    const home = await homeDir();
    if (scope === "global") return memoryPathIn(home);
    const repo = repoFolder(folder, home);
    return repo === null ? null : memoryPathIn(repo);
  }

  async function saveMemory(scope: MemoryScope, folder: string, entries: readonly MemoryEntry[]): Promise<void> {
    const path = await memoryFilePath(scope, folder);
    if (path === null) throw new Error(REPO_UNAVAILABLE);
    await fs.writeText(path, serializeMemory(scope, entries));
  }

  async function loadMemory(scope: MemoryScope, folder: string): Promise<MemoryEntry[]> {
    const path = await memoryFilePath(scope, folder);
    if (path === null) return [];
    if (await fs.exists(path)) {
      try {
        return parseMemoryFile(await fs.readText(path), scope, newId);
      } catch (e) {
        throw new Error(`Could not parse ${path}: ${plainErrorText(e)}`);
      }
    }
    const legacy = path.replace(/memory\.json$/, "memory.md");
    if (await fs.exists(legacy)) {
      let text = "";
      try {
        text = (await fs.readText(legacy)).trim();
      } catch {
        text = "";
      }
      if (text !== "") {
        const entries = [
          { ...newMemoryEntry(newId, scope, { title: "Imported memory.md", body: text }), updatedMs: clock.now() },
        ];
        await saveMemory(scope, folder, entries).catch(() => {});
        return entries;
      }
    }
    return [];
  }

  function setStatus(scope: MemoryScope, folder: string, status: LoadStatus): void {
    if (scope === "global") store.setState({ globalStatus: status });
    else store.setState((s) => ({ repoStatus: { ...s.repoStatus, [folder]: status } }));
  }

  /** Loads a scope into the store; a load already under way is shared. */
  function loadScope(scope: MemoryScope, folder: string): Promise<MemoryEntry[]> {
    const k = key(scope, folder);
    const running = inflight.get(k);
    if (running) return running;
    setStatus(scope, folder, "loading");
    const p = loadMemory(scope, folder).then(
      (entries) => {
        inflight.delete(k);
        loadErrors.delete(k);
        if (scope === "global") store.setState({ global: entries, globalLoaded: true, globalStatus: "loaded" });
        else store.setState((s) => ({ repo: { ...s.repo, [folder]: entries }, repoStatus: { ...s.repoStatus, [folder]: "loaded" } }));
        return entries;
      },
      (e: unknown) => {
        inflight.delete(k);
        loadErrors.set(k, plainErrorText(e));
        setStatus(scope, folder, "failed");
        throw e;
      },
    );
    inflight.set(k, p);
    return p;
  }

  function statusOf(scope: MemoryScope, folder: string): LoadStatus | undefined {
    const s = store.getState();
    return scope === "global" ? s.globalStatus : s.repoStatus[folder];
  }

  /** Waits until the scope's list is the file's: loads it when needed, refuses when its load failed. */
  async function ready(scope: MemoryScope, folder: string): Promise<void> {
    if (scope === "repo" && !(await repoAvailable(folder))) throw new Error(REPO_UNAVAILABLE);
    const status = statusOf(scope, folder);
    if (status === "loaded") return;
    if (status === "failed") {
      const why = loadErrors.get(key(scope, folder)) ?? "it could not be read";
      throw new Error(`Not saved: the memory file was not loaded (${why}). Fix or remove the file, then reopen the panel.`);
    }
    await loadScope(scope, folder);
  }

  async function repoAvailable(folder: string): Promise<boolean> {
    return repoFolder(folder, await homeDir()) !== null;
  }

  async function ensureMemoryLoaded(folder: string): Promise<void> {
    const s = store.getState();
    const jobs: Promise<unknown>[] = [];
    if (!s.repo[folder]) jobs.push(loadScope("repo", folder));
    if (!s.globalLoaded) jobs.push(loadScope("global", folder));
    if (jobs.length === 0) return;
    store.setState((st) => ({ loading: { ...st.loading, [folder]: true } }));
    const results = await Promise.allSettled(jobs);
    const failed = results.find((r): r is PromiseRejectedResult => r.status === "rejected");
    store.setState((st) => {
      const { [folder]: _gone, ...loading } = st.loading;
      return failed ? { loading, error: plainErrorText(failed.reason) } : { loading, error: undefined };
    });
  }

  function memoryEntriesOf(folder: string) {
    const s = store.getState();
    return { repo: s.repo[folder] ?? [], global: s.global };
  }

  function enabledMemory(folder: string): MemoryEntry[] {
    const { repo, global } = memoryEntriesOf(folder);
    return [...repo, ...global].filter((e) => e.enabled);
  }

  function put(scope: MemoryScope, folder: string, entries: MemoryEntry[]): void {
    if (scope === "global") store.setState({ global: entries });
    else store.setState((s) => ({ repo: { ...s.repo, [folder]: entries } }));
  }

  function listOf(scope: MemoryScope, folder: string): MemoryEntry[] {
    const { repo, global } = memoryEntriesOf(folder);
    return scope === "global" ? global : repo;
  }

  async function setMemoryEntries(scope: MemoryScope, folder: string, entries: MemoryEntry[]): Promise<void> {
    await ready(scope, folder);
    put(scope, folder, entries);
    await saveMemory(scope, folder, entries);
  }

  async function upsertMemoryEntry(folder: string, entry: MemoryEntry): Promise<void> {
    const e = { ...entry, updatedMs: clock.now() };
    const other: MemoryScope = e.scope === "repo" ? "global" : "repo";
    await ready(e.scope, folder);
    if (other === "global" || (await repoAvailable(folder))) {
      await ready(other, folder);
      const otherList = listOf(other, folder);
      if (otherList.some((x) => x.id === e.id)) await setMemoryEntries(other, folder, otherList.filter((x) => x.id !== e.id));
    }
    const own = listOf(e.scope, folder);
    const i = own.findIndex((x) => x.id === e.id);
    const next = i >= 0 ? own.map((x, j) => (j === i ? e : x)) : [...own, e];
    await setMemoryEntries(e.scope, folder, next);
  }

  async function addMemoryEntries(folder: string, scope: MemoryScope, entries: MemoryEntry[]): Promise<void> {
    await ready(scope, folder);
    const now = clock.now();
    await setMemoryEntries(scope, folder, [...listOf(scope, folder), ...entries.map((e) => ({ ...e, scope, updatedMs: now }))]);
  }

  async function removeMemoryEntry(folder: string, entry: MemoryEntry): Promise<void> {
    await ready(entry.scope, folder);
    await setMemoryEntries(entry.scope, folder, listOf(entry.scope, folder).filter((x) => x.id !== entry.id));
  }

  return {
    store,
    homeDir,
    memoryFilePath,
    repoAvailable,
    loadMemory,
    ensureMemoryLoaded,
    memoryEntriesOf,
    enabledMemory,
    setMemoryEntries,
    upsertMemoryEntry,
    addMemoryEntries,
    removeMemoryEntry,
    newMemoryEntry: (scope, overrides) => newMemoryEntry(newId, scope, overrides),
  };
}
