import { describe, expect, it } from "vitest";
import { createIpcClient } from "../../app/ipc/client";
import { FakeBridge } from "../../app/ipc/fakeBridge";
import { createDocumentStudioStore, PREFS_KEY } from "./studioStore";
import { cleanDocument, customDocId, durationText } from "./templates";

const FOLDER = "/repo";
const MD = "/repo/.rill-harbor/docs/project-overview.md";
const JSON_PATH = "/repo/.rill-harbor/docs/project-overview.json";
const OVERVIEW = { templateId: "project-overview", task: "Write it", title: "Project overview" };

function setup(files: Record<string, string> = {}) {
  const bridge = new FakeBridge();
  const disk: Record<string, string> = { ...files };
  let run = 0;
  bridge
    .answer("llm_stream", null)
    .answer("llm_cancel", true)
    .answer("state_load", null)
    .answer("state_save", null)
    .answer("cli_detect", [])
    .handle("fs_write_text", (a) => {
      const { path, content } = a as { path: string; content: string };
      disk[path] = content;
      return null;
    })
    .handle("fs_read_text", (a) => {
      const p = (a as { path: string }).path;
      if (!(p in disk)) throw `cannot read ${p}`;
      return disk[p];
    })
    .handle("fs_read_dir", () =>
      Object.keys(disk)
        .filter((p) => p.startsWith(`${FOLDER}/.rill-harbor/docs/`))
        .map((p) => ({ name: p.split("/").pop(), path: p, isDir: false, size: 1 })),
    );
  const store = createDocumentStudioStore({
    ipc: createIpcClient(bridge),
    clock: { now: () => 1000 },
    newId: () => `run${++run}`,
  });
  return { bridge, disk, store, id: () => `run${run}` };
}

async function streamDoc(t: ReturnType<typeof setup>, pieces: string[], done: Record<string, unknown>) {
  const started = t.store.getState().generate(OVERVIEW);
  await started;
  for (const text of pieces) await t.bridge.emit(`llm://chunk/${t.id()}`, { text });
  const shownWhileStreaming = t.store.getState().shown;
  await t.bridge.emit(`llm://done/${t.id()}`, { durationMs: 4200, ...done });
  await Promise.resolve();
  await Promise.resolve();
  return shownWhileStreaming;
}

describe("document studio runs", () => {
  it("streams into the page, then saves the cleaned document and its sidecar", async () => {
    const t = setup();
    await t.store.getState().setFolder(FOLDER);
    const during = await streamDoc(t, ["Sure, here it is.\n\n# Corvessa\n", "A canvas of agents."], {});
    expect(during).toBe("Sure, here it is.\n\n# Corvessa\nA canvas of agents.");
    const args = t.bridge.argsOf("llm_stream")[0] as Record<string, unknown>;
    expect(args).toMatchObject({ cwd: FOLDER, cli: "claude", effort: "balanced" });
    expect(String(args.prompt)).toContain("TASK:\nWrite it\n\nDepth: BALANCED.");
    const s = t.store.getState();
    expect(s.running).toBeNull();
    expect(s.shown).toBe("# Corvessa\nA canvas of agents.");
    expect(t.disk[MD]).toBe("# Corvessa\nA canvas of agents.");
    expect(JSON.parse(t.disk[JSON_PATH]!)).toEqual({
      templateId: "project-overview",
      title: "Corvessa",
      cli: "claude",
      effort: "balanced",
      words: 5,
      generatedAt: 1000,
      durationMs: 4200,
    });
    expect(s.metas["project-overview"]?.title).toBe("Corvessa");
  });

  it.each<[string, { error?: string; text?: string }, string]>([
    ["cancelled", { error: "cancelled", text: "# Half" }, "Stopped."],
    ["failed", { error: "claude reported an error" }, "claude reported an error"],
    ["empty", { text: "   " }, "The CLI returned an empty document."],
  ])("a %s regeneration keeps the old document on disk and on screen", async (_name, done, line) => {
    const t = setup({ [MD]: "# Old\nkept", [JSON_PATH]: JSON.stringify({ templateId: "project-overview", title: "Old" }) });
    await t.store.getState().setFolder(FOLDER);
    await t.store.getState().open("project-overview");
    expect(t.store.getState().shown).toBe("# Old\nkept");
    const during = await streamDoc(t, done.error === "cancelled" ? ["# Half"] : [], done);
    if (done.error === "cancelled") expect(during).toBe("# Half");
    const s = t.store.getState();
    expect(s.error).toBe(line);
    expect(s.shown).toBe("# Old\nkept");
    expect(t.disk[MD]).toBe("# Old\nkept");
    expect(t.bridge.callsOf("fs_write_text")).toHaveLength(0);
  });

  it("a failed first run keeps its partial text on screen, unsaved", async () => {
    const t = setup();
    await t.store.getState().setFolder(FOLDER);
    await streamDoc(t, ["# Part"], { error: "boom" });
    expect(t.store.getState()).toMatchObject({ shown: "# Part", error: "boom", running: null });
    expect(t.disk[MD]).toBeUndefined();
  });

  it("stop cancels the running stream", async () => {
    const t = setup();
    await t.store.getState().setFolder(FOLDER);
    await t.store.getState().generate(OVERVIEW);
    expect(t.store.getState().running?.templateId).toBe("project-overview");
    await t.store.getState().stop();
    expect(t.bridge.argsOf("llm_cancel")).toEqual([{ id: t.id() }]);
  });

  it("a rejected start returns to idle with the error; no folder asks for one", async () => {
    const t = setup();
    await t.store.getState().generate(OVERVIEW);
    expect(t.store.getState().error).toBe("Set a workspace folder first.");
    t.bridge.reject("llm_stream", "`claude` CLI not found in PATH");
    await t.store.getState().setFolder(FOLDER);
    await t.store.getState().generate(OVERVIEW);
    expect(t.store.getState()).toMatchObject({ running: null, error: "`claude` CLI not found in PATH" });
  });

  it("loads preferences and falls back to an installed CLI", async () => {
    const t = setup();
    t.bridge.answer("state_load", { cli: "claude", effort: "quick" });
    t.bridge.answer("cli_detect", [
      { id: "claude", installed: false },
      { id: "codex", installed: false },
      { id: "gemini", installed: true },
    ]);
    await t.store.getState().init();
    expect(t.store.getState()).toMatchObject({ cli: "gemini", effort: "quick" });
    t.store.getState().chooseEffort("thorough");
    expect(t.bridge.argsOf("state_save")).toEqual([{ key: PREFS_KEY, value: { cli: "gemini", effort: "thorough" } }]);
  });
});

describe("document helpers", () => {
  it.each([
    ["```markdown\n# A\nb\n```", "# A\nb"],
    ["  Here you go:\n# Title\nx  ", "# Title\nx"],
    ["# Already\nfine", "# Already\nfine"],
  ])("cleans %j", (input, out) => expect(cleanDocument(input)).toBe(out));

  it("durations and custom ids", () => {
    expect(durationText(125_000)).toBe("2m05s");
    expect(durationText(42_400)).toBe("42s");
    expect(customDocId("An explanation of the Auth flow!")).toBe("custom-an-explanation-of-the-auth-flow");
  });
});
