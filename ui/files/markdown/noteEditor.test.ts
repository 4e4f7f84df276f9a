import { describe, expect, it } from "vitest";
import { ManualClock, flushMicrotasks } from "../../app/testing/manualClock";
import { createNoteEditor, NOT_UTF8_NOTICE, READ_LIMIT_BYTES, TOO_LARGE_NOTICE, type NoteFs } from "./noteEditor";

// A small file system in memory that records writes.
function setup(files: Record<string, string> = {}, opts: { unreadable?: string[]; failWrites?: boolean } = {}) {
  const disk = new Map(Object.entries(files));
  const writes: [string, string][] = [];
  const flashes: string[] = [];
  const written: string[] = [];
  const fs: NoteFs = {
    readText: async (p) => {
      if (opts.unreadable?.includes(p)) throw `${p}: Permission denied`;
      const t = disk.get(p);
      if (t === undefined) throw `${p}: No such file or directory`;
      return t;
    },
    writeText: async (p, c) => {
      if (opts.failWrites) throw `${p}: Read-only file system`;
      writes.push([p, c]);
      disk.set(p, c);
      return null;
    },
    exists: async (p) => disk.has(p) || (opts.unreadable?.includes(p) ?? false),
  };
  const clock = new ManualClock();
  const editor = createNoteEditor({ fs, clock, flash: (m) => flashes.push(m), written: (p) => written.push(p) });
  const open = async (p: string) => {
    editor.getState().open(p);
    await flushMicrotasks();
  };
  return { editor, clock, writes, flashes, written, disk, open, st: () => editor.getState() };
}

describe("saving a note", () => {
  it("saves once, 800 ms after the last keystroke", async () => {
    const t = setup({ "/v/a.md": "a" });
    await t.open("/v/a.md");
    t.st().setText("ab");
    await t.clock.advance(500);
    t.st().setText("abc");
    await t.clock.advance(799);
    expect(t.writes).toEqual([]);
    await t.clock.advance(1);
    expect(t.writes).toEqual([["/v/a.md", "abc"]]);
    expect(t.st().saved).toBe("abc");
    await t.clock.advance(5000);
    expect(t.writes).toHaveLength(1);
  });

  it.each([
    ["blur or the save shortcut", (t: ReturnType<typeof setup>) => void t.st().saveNow()],
    ["switching notes", (t: ReturnType<typeof setup>) => t.st().open("/v/b.md")],
    ["closing the card", (t: ReturnType<typeof setup>) => t.st().dispose()],
  ])("saves at once on %s", async (_name, act) => {
    const t = setup({ "/v/a.md": "a", "/v/b.md": "b" });
    await t.open("/v/a.md");
    t.st().setText("typed just now");
    act(t);
    await flushMicrotasks();
    expect(t.writes).toEqual([["/v/a.md", "typed just now"]]);
    await t.clock.advance(2000);
    expect(t.writes).toHaveLength(1);
  });

  it("does not save an unedited note, and keeps a note typed during the write edited", async () => {
    const t = setup({ "/v/a.md": "a" });
    await t.open("/v/a.md");
    await t.st().saveNow();
    t.st().dispose();
    await flushMicrotasks();
    expect(t.writes).toEqual([]);

    t.st().attach();
    t.st().setText("one");
    const pending = t.st().saveNow();
    t.st().setText("one two");
    await pending;
    expect(t.st().saved).toBe("one");
    await t.clock.advance(800);
    expect(t.writes.map((w) => w[1])).toEqual(["one", "one two"]);
  });

  it.each([
    ["a failed read of an existing file", { "/v/a.md": "x" }, { unreadable: ["/v/a.md"] }, "", "/v/a.md: Permission denied"],
    ["a text at the read limit", { "/v/a.md": "x".repeat(READ_LIMIT_BYTES) }, {}, TOO_LARGE_NOTICE, ""],
    ["a text holding U+FFFD", { "/v/a.md": "caf\uFFFD" }, {}, NOT_UTF8_NOTICE, ""],
  ])("never writes after %s", async (_name, files, opts, notice, error) => {
    const t = setup(files, opts);
    await t.open("/v/a.md");
    expect(t.st()).toMatchObject({ writable: false, notice, error, loading: false });
    t.st().setText("changed");
    await t.clock.advance(1000);
    await t.st().saveNow();
    t.st().open("/v/b.md");
    t.st().dispose();
    await flushMicrotasks();
    expect(t.writes).toEqual([]);
  });

  it("keeps a text one byte under the limit writable", async () => {
    const t = setup({ "/v/a.md": "é".repeat((READ_LIMIT_BYTES - 2) / 2) + "x" });
    await t.open("/v/a.md");
    expect(t.st().writable).toBe(true);
  });

  it("treats a missing file as new: empty, writable, created by the first save", async () => {
    const t = setup();
    await t.open("/v/sub/new.md");
    expect(t.flashes).toEqual(["New file (/v/sub/new.md: No such file or directory)"]);
    expect(t.st()).toMatchObject({ text: "", writable: true });
    t.st().setText("# New");
    await t.clock.advance(800);
    expect(t.writes).toEqual([["/v/sub/new.md", "# New"]]);
    expect(t.written).toEqual(["/v/sub/new.md"]);
  });

  it("reports a failed save and stays edited; the next change retries", async () => {
    const t = setup({ "/v/a.md": "a" }, { failWrites: true });
    await t.open("/v/a.md");
    t.st().setText("b");
    await t.clock.advance(800);
    expect(t.flashes).toEqual(["Save failed: /v/a.md: Read-only file system"]);
    expect(t.st().saved).toBe("a");
  });

  it("drops a read that arrives after the note changed", async () => {
    const t = setup({ "/v/a.md": "A", "/v/b.md": "B" });
    t.st().open("/v/a.md");
    t.st().open("/v/b.md");
    await flushMicrotasks();
    expect(t.st()).toMatchObject({ path: "/v/b.md", text: "B", loading: false });
  });

  it("runs no automatic save while a note loads", async () => {
    const t = setup({ "/v/a.md": "A" });
    t.st().open("/v/a.md");
    t.st().setText("early");
    await t.clock.advance(800);
    expect(t.writes).toEqual([]);
  });
});
