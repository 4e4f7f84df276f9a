import { describe, expect, it, vi } from "vitest";
import { createIpcClient } from "./client";
import { FakeBridge } from "./fakeBridge";
import { X_PATH_CASES } from "./xPathCases";

function setup() {
  const bridge = new FakeBridge();
  return { bridge, ipc: createIpcClient(bridge) };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("command wrappers", () => {
  it("ask with only a prompt sends every default", async () => {
    const { bridge, ipc } = setup();
    bridge.answer("llm_ask", "reply");
    await expect(ipc.llm.ask("plan it")).resolves.toBe("reply");
    expect(bridge.argsOf("llm_ask")).toEqual([
      { prompt: "plan it", cwd: null, model: null, engine: "default", system: null, json: false },
    ]);
    await ipc.llm.ask("p", { cwd: "/w", model: "m", engine: "groq", system: "s", json: true });
    expect(bridge.argsOf("llm_ask")[1]).toEqual({
      prompt: "p",
      cwd: "/w",
      model: "m",
      engine: "groq",
      system: "s",
      json: true,
    });
  });

  it("listFiles sends the cap of 2000 when none is given", async () => {
    const { bridge, ipc } = setup();
    await ipc.fs.listFiles("/repo", ["ts", ".md"]);
    await ipc.fs.listFiles("/repo", ["ts"], 50);
    expect(bridge.argsOf("fs_list_files")).toEqual([
      { root: "/repo", exts: ["ts", ".md"], cap: 2000 },
      { root: "/repo", exts: ["ts"], cap: 50 },
    ]);
  });

  it.each(X_PATH_CASES)("writeBytes sends the raw body and x-path for $path", async ({ path, header }) => {
    const { bridge, ipc } = setup();
    const bytes = new Uint8Array([1, 2, 3]);
    await ipc.fs.writeBytes(path, bytes);
    const [call] = bridge.callsOf("fs_write_bytes");
    expect(call!.args).toBe(bytes);
    expect(call!.options).toEqual({ headers: { "x-path": header } });
    expect(decodeURIComponent(header)).toBe(path);
  });

  it("passes the error text of a rejected command through unchanged", async () => {
    const { bridge, ipc } = setup();
    bridge.reject("pty_write", "no console abc");
    await expect(ipc.pty.write("abc", "x")).rejects.toBe("no console abc");
  });

  it.each([
    ["pty.spawn", (c: Ipc) => c.pty.spawn({ id: "a", command: "sh", cols: 80, rows: 24 }), "pty_spawn", { opts: { id: "a", command: "sh", cols: 80, rows: 24 } }],
    ["pty.resize", (c: Ipc) => c.pty.resize("a", 100, 30), "pty_resize", { id: "a", cols: 100, rows: 30 }],
    ["pty.list", (c: Ipc) => c.pty.list(), "pty_list", {}],
    ["git.checkout", (c: Ipc) => c.git.checkout("/r", "dev", true), "git_checkout", { cwd: "/r", branch: "dev", create: true }],
    ["git.commitPaths", (c: Ipc) => c.git.commitPaths("/r", ["a"], "m"), "git_commit_paths", { cwd: "/r", paths: ["a"], message: "m" }],
    ["git.logEntries", (c: Ipc) => c.git.logEntries("/r", 20), "git_log_entries", { cwd: "/r", n: 20 }],
    ["git.worktreeAdd", (c: Ipc) => c.git.worktreeAdd("/r", "pip"), "git_worktree_add", { cwd: "/r", name: "pip" }],
    ["state.save", (c: Ipc) => c.state.save("board", { a: 1 }), "state_save", { key: "board", value: { a: 1 } }],
    ["llm.setGroqKey", (c: Ipc) => c.llm.setGroqKey(null), "llm_set_groq_key", { key: null }],
    ["llm.setSettings", (c: Ipc) => c.llm.setSettings({ engine: "claude" }), "llm_set_settings", { settings: { engine: "claude" } }],
    ["tickets.setJira", (c: Ipc) => c.tickets.setJira("s", null, "t"), "tickets_set_jira", { site: "s", email: null, token: "t" }],
    ["tickets.list", (c: Ipc) => c.tickets.list("jira", null, true), "tickets_list", { provider: "jira", query: null, mine: true }],
    ["update.check", (c: Ipc) => c.update.check(), "update_check", { force: false }],
    ["appLocation.moveToApplications", (c: Ipc) => c.appLocation.moveToApplications(), "move_to_applications", {}],
    ["runCheck", (c: Ipc) => c.runCheck("/r", "npm test"), "run_check", { cwd: "/r", cmd: "npm test" }],
    ["speakText", (c: Ipc) => c.speakText("hi"), "speak", { text: "hi" }],
    ["openUrl", (c: Ipc) => c.openUrl("https://x.test/"), "plugin:opener|open_url", { url: "https://x.test/" }],
    ["saveDialog", (c: Ipc) => c.saveDialog(), "plugin:dialog|save", { options: {} }],
  ] as const)("%s calls %s", async (_name, call, cmd, args) => {
    const { bridge, ipc } = setup();
    await call(ipc);
    expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([[cmd, args]]);
  });
});

type Ipc = ReturnType<typeof createIpcClient>;

describe("event subscribers", () => {
  it("hands only the payload to the handler and passes its promise back to the delivery", async () => {
    const { bridge, ipc } = setup();
    let release!: () => void;
    const seen: unknown[] = [];
    await ipc.onPtyOutput((p) => {
      seen.push(p);
      return new Promise<void>((r) => (release = r));
    });
    expect(bridge.argsOf("plugin:event|listen")).toEqual([
      { event: "pty-output", target: { kind: "Any" }, handler: 1 },
    ]);
    let delivered = false;
    const delivery = bridge.emit("pty-output", { id: "a", data: "x" }).then(() => (delivered = true));
    await flush();
    expect(seen).toEqual([{ id: "a", data: "x" }]);
    expect(delivered).toBe(false);
    release();
    await delivery;
    expect(delivered).toBe(true);
  });

  it("unlistens locally first, then asks the native side", async () => {
    const { bridge, ipc } = setup();
    const handler = vi.fn();
    const unlisten = await ipc.onAgentStatus(handler);
    const [listener] = bridge.listeners("agent-status");
    bridge.log.length = 0;
    await unlisten();
    expect(bridge.log).toEqual([
      `unregisterListener agent-status ${listener!.eventId}`,
      `unregisterCallback ${listener!.handler}`,
      "invoke plugin:event|unlisten",
    ]);
    expect(bridge.argsOf("plugin:event|unlisten")).toEqual([{ event: "agent-status", eventId: listener!.eventId }]);
    await bridge.emit("agent-status", { id: "a", status: "working", hookEvent: "Stop" });
    expect(handler).not.toHaveBeenCalled();
    await unlisten();
    expect(bridge.callsOf("plugin:event|unlisten")).toHaveLength(1);
  });

  it("a failed registration rejects and leaves no callback behind", async () => {
    const { bridge, ipc } = setup();
    bridge.reject("plugin:event|listen", "event plugin unavailable");
    await expect(ipc.update.onReady(() => {})).rejects.toBe("event plugin unavailable");
    expect(bridge.callbackCount()).toBe(0);
  });
});

describe("stream helper", () => {
  it("subscribes to both events before starting, and ends both on done", async () => {
    const { bridge, ipc } = setup();
    const chunks: unknown[] = [];
    const onDone = vi.fn();
    const handle = await ipc.llm.stream("abc123_-XY", "write docs", { cwd: "/w", onChunk: (c) => chunks.push(c), onDone });
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["plugin:event|listen", "plugin:event|listen", "llm_stream"]);
    expect(bridge.argsOf("plugin:event|listen").map((a) => (a as { event: string }).event)).toEqual([
      "llm://chunk/abc123_-XY",
      "llm://done/abc123_-XY",
    ]);
    expect(bridge.argsOf("llm_stream")).toEqual([
      { id: "abc123_-XY", prompt: "write docs", cwd: "/w", cli: "claude", effort: "balanced", model: null },
    ]);

    await bridge.emit("llm://chunk/abc123_-XY", { text: "Hello" });
    expect(chunks).toEqual([{ text: "Hello" }]);

    await bridge.emit("llm://done/abc123_-XY", { text: "Hello", durationMs: 12 });
    await expect(handle.done).resolves.toEqual({ text: "Hello", durationMs: 12 });
    expect(onDone).toHaveBeenCalledWith({ text: "Hello", durationMs: 12 });
    await flush();
    expect(bridge.listeners()).toEqual([]);
    expect(bridge.callsOf("plugin:event|unlisten")).toHaveLength(2);

    bridge.answer("llm_cancel", false);
    await expect(handle.cancel()).resolves.toBeUndefined();
    expect(bridge.argsOf("llm_cancel")).toEqual([{ id: "abc123_-XY" }]);
  });

  it("a rejected start leaves no listener and rethrows the error text", async () => {
    const { bridge, ipc } = setup();
    bridge.reject("llm_stream", "`gemini` CLI not found in PATH");
    await expect(ipc.llm.stream("s1", "p", { cli: "gemini" })).rejects.toBe("`gemini` CLI not found in PATH");
    expect(bridge.listeners()).toEqual([]);
    expect(bridge.callbackCount()).toBe(0);
    expect(bridge.callsOf("plugin:event|unlisten")).toHaveLength(2);
  });

  it("unlisten drops both subscriptions without waiting for the end", async () => {
    const { bridge, ipc } = setup();
    const handle = await ipc.llm.stream("s2", "p");
    await handle.unlisten();
    expect(bridge.listeners()).toEqual([]);
  });
});
