import { describe, expect, it } from "vitest";
import { sequentialIds } from "../../app/testing/manualClock";
import {
  createMemoryModel,
  memoryText,
  newMemoryEntry,
  normalizeEntries,
  parseMemoryFile,
  parseScanReply,
  repoFolder,
  serializeMemory,
  type MemoryEntry,
} from "./model";

const HOME = "/home/ada";
const REPO_FILE = "/work/app/.rill-harbor/memory.json";
const GLOBAL_FILE = "/home/ada/.rill-harbor/memory.json";

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A file system in a map; `gate` holds a path's reads until released. */
function fakeFs(files: Record<string, string> = {}) {
  const data = new Map(Object.entries(files));
  const gates = new Map<string, Promise<void>>();
  const reads: string[] = [];
  const writes: { path: string; content: string }[] = [];
  return {
    data,
    reads,
    writes,
    gate(path: string, p: Promise<void>) {
      gates.set(path, p);
    },
    fs: {
      exists: async (p: string) => data.has(p),
      readText: async (p: string) => {
        reads.push(p);
        await gates.get(p);
        if (!data.has(p)) throw new Error("no such file");
        return data.get(p)!;
      },
      writeText: async (p: string, c: string) => {
        writes.push({ path: p, content: c });
        data.set(p, c);
        return null;
      },
      homeDir: async () => HOME,
    },
  };
}

function model(files: Record<string, string> = {}) {
  const f = fakeFs(files);
  const m = createMemoryModel({ fs: f.fs, clock: { now: () => 1000 }, newId: sequentialIds("m"), homeDir: () => HOME });
  return { ...f, m };
}

const entry = (over: Partial<MemoryEntry>): MemoryEntry => ({ ...newMemoryEntry(sequentialIds("e"), "repo"), title: "T", ...over });

describe("memory file format", () => {
  it("round-trips entries and writes two-space JSON with one final line break", () => {
    const entries = [
      entry({ id: "a1", category: "Commands", title: "Test", body: "pnpm test", updatedMs: 5 }),
      entry({ id: "a2", title: "Off", enabled: false, source: "scanned" }),
    ];
    const text = serializeMemory("global", entries);
    expect(text.endsWith("}\n")).toBe(true);
    expect(text).toContain('\n  "version": 1,');
    const back = parseMemoryFile(text, "global", sequentialIds("x"));
    expect(back).toEqual(entries.map((e) => ({ ...e, scope: "global" })));
  });

  it("accepts a bare list and normalises odd entries", () => {
    const got = normalizeEntries(
      [{ category: "commands" }, { id: "k", title: " x ", category: "misc", enabled: 0, source: "other" }, 3, null],
      "repo",
      sequentialIds("n"),
    );
    expect(got.map((e) => [e.title, e.category, e.enabled, e.source])).toEqual([
      ["Untitled", "Commands", true, "manual"],
      ["x", "Context", true, "manual"],
    ]);
    expect(parseMemoryFile('[{"title":"a"}]', "repo", sequentialIds("n"))[0]!.title).toBe("a");
  });
});

describe("repository scope", () => {
  it.each([
    ["", null],
    ["~", null],
    ["~/", null],
    [HOME, null],
    [HOME + "/", null],
    ["~/code/app", "/home/ada/code/app"],
    ["/work/app/", "/work/app"],
  ])("folder %j gives %j", (folder, want) => {
    expect(repoFolder(folder, HOME)).toBe(want);
  });

  it("refuses to write repository memory in the home folder instead of writing the global file", async () => {
    const { m, writes } = model();
    await expect(m.addMemoryEntries("~", "repo", [entry({})])).rejects.toThrow(/no repository folder/);
    expect(await m.memoryFilePath("repo", HOME)).toBeNull();
    expect(writes).toEqual([]);
  });
});

describe("load and write ordering", () => {
  it("a write to a scope still loading waits for the load and keeps the stored entries", async () => {
    const stored = serializeMemory("repo", [entry({ id: "old", title: "Stored fact" })]);
    const { m, gate, data } = model({ [REPO_FILE]: stored });
    const slow = deferred<void>();
    gate(REPO_FILE, slow.promise);
    const loading = m.ensureMemoryLoaded("/work/app");
    const write = m.addMemoryEntries("/work/app", "repo", [entry({ id: "new", title: "New fact" })]);
    await Promise.resolve();
    expect(m.store.getState().repoStatus["/work/app"]).toBe("loading");
    slow.resolve();
    await Promise.all([loading, write]);
    const onDisk = parseMemoryFile(data.get(REPO_FILE)!, "repo", sequentialIds("z")).map((e) => e.id);
    expect(onDisk).toEqual(["old", "new"]);
  });

  it("a scope whose load failed refuses writes and leaves the file alone", async () => {
    const { m, data, writes } = model({ [REPO_FILE]: "{not json" });
    await m.ensureMemoryLoaded("/work/app");
    expect(m.store.getState().error).toMatch(/^Could not parse \/work\/app\/\.rill-harbor\/memory\.json: /);
    expect(m.store.getState().repoStatus["/work/app"]).toBe("failed");
    await expect(m.upsertMemoryEntry("/work/app", entry({ title: "x" }))).rejects.toThrow(/Not saved/);
    expect(writes).toEqual([]);
    expect(data.get(REPO_FILE)).toBe("{not json");
  });

  it("concurrent loads of one scope read the file once", async () => {
    const { m, reads } = model({ [GLOBAL_FILE]: "[]", [REPO_FILE]: "[]" });
    await Promise.all([m.ensureMemoryLoaded("/work/app"), m.ensureMemoryLoaded("/work/app")]);
    expect(reads.filter((p) => p === GLOBAL_FILE)).toHaveLength(1);
    expect(reads.filter((p) => p === REPO_FILE)).toHaveLength(1);
  });

  it("imports an old memory.md once", async () => {
    const { m, data } = model({ "/work/app/.rill-harbor/memory.md": "  use pnpm \n" });
    const first = await m.loadMemory("repo", "/work/app");
    expect(first.map((e) => [e.title, e.body, e.category])).toEqual([["Imported memory.md", "use pnpm", "Context"]]);
    expect(data.has(REPO_FILE)).toBe(true);
    expect((await m.loadMemory("repo", "/work/app"))[0]!.id).toBe(first[0]!.id);
  });

  it("moving an entry to all repos writes both files, keeping its id", async () => {
    const { m, data, writes } = model({ [REPO_FILE]: serializeMemory("repo", [entry({ id: "mv" })]) });
    await m.ensureMemoryLoaded("/work/app");
    const e = m.memoryEntriesOf("/work/app").repo[0]!;
    await m.upsertMemoryEntry("/work/app", { ...e, scope: "global" });
    expect(writes.map((w) => w.path)).toEqual([REPO_FILE, GLOBAL_FILE]);
    expect(parseMemoryFile(data.get(REPO_FILE)!, "repo", sequentialIds("q"))).toEqual([]);
    expect(parseMemoryFile(data.get(GLOBAL_FILE)!, "global", sequentialIds("q")).map((x) => x.id)).toEqual(["mv"]);
  });
});

describe("memoryText", () => {
  it("groups by category, one-line and multi-line bodies", () => {
    const text = memoryText("/work/app", [
      entry({ category: "Gotchas", title: "Ports", body: "a\nb" }),
      entry({ category: "Commands", title: "Test", body: " pnpm test " }),
      entry({ category: "Commands", title: "Bare", body: "" }),
    ]);
    expect(text).toBe(
      [
        "Project memory (app) — keep these facts in mind:",
        "",
        "## Commands",
        "- Test: pnpm test",
        "- Bare",
        "",
        "## Gotchas",
        "- Ports: ",
        "  a",
        "  b",
      ].join("\n"),
    );
    expect(memoryText("/work/app", [])).toBe("");
  });
});

describe("parseScanReply", () => {
  it.each([
    ["a fenced object with prose", 'Sure!\n```json\n{"entries":[{"category":"Commands","title":"Build","body":"make"}]}\n```\nDone.', ["Build"]],
    ["a bare list", 'Here: [{"title":"One"},{"title":""},{"body":"no title"}] ok', ["One"]],
    ["no JSON", "I could not read the repo.", []],
    ["a broken list", "[{title: 1}]", []],
  ])("%s", (_name, reply, titles) => {
    expect(parseScanReply(reply).map((e) => e.title)).toEqual(titles);
  });
});
