// Terminals end to end, the main road: a shell console started from the new-console dialog
// runs what is typed, survives a reload of the page with its scrollback, is paused, resumed
// and closed from its card; a fake Claude Code on PATH that posts its hooks with curl turns
// its card's status to working and back, in the real application under Xvfb.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { By } from "selenium-webdriver";
import { command, needsUi, newConsole, readCards, screenshot, suiteSession, until } from "../lib/harness.mjs";

// A stand-in for Claude Code: it runs the hook commands it is given with --settings (curl
// posting to the hook server), "SessionStart" at once, and for each line typed
// "UserPromptSubmit", then "PreToolUse" and "Stop" a moment later.
const FAKE_CLAUDE = `#!/usr/bin/env node
const { spawnSync } = require("node:child_process");
const args = process.argv.slice(2);
const at = args.indexOf("--settings");
const hooks = at >= 0 ? JSON.parse(args[at + 1]).hooks : {};
const session = { session_id: "e2e-claude-1" };
const fire = (event, extra = {}) => {
  const group = hooks[event];
  if (!group) return;
  spawnSync("/bin/sh", ["-c", group[0].hooks[0].command], { input: JSON.stringify({ ...session, ...extra }) });
};
process.stdout.write("fake claude with hooks: " + Object.keys(hooks).join(",") + "\\r\\n> ");
fire("SessionStart");
process.stdin.on("data", () => {
  fire("UserPromptSubmit");
  process.stdout.write("thinking\\r\\n");
  setTimeout(() => fire("PreToolUse", { tool_name: "Bash" }), 1500);
  setTimeout(() => {
    fire("Stop");
    process.stdout.write("done\\r\\n> ");
  }, 3000);
});
`;

describe("terminals", needsUi, () => {
  let s;
  const { test } = suiteSession("terminals", { fakes: { claude: FAKE_CLAUDE }, opened: (v) => (s = v) });

  const cards = () => readCards(s);
  const card = async (id) => (await cards()).find((c) => c.id === id);
  const invoke = (cmd, args) => command(s, cmd, args);
  const session = async (id) => (await invoke("pty_list")).find((p) => p.id === id);
  const lines = (text) => (text ?? "").split("\n").map((l) => l.trimEnd());

  // Types into the console's terminal as the user does: its input field has the focus.
  const type = async (id, text) => {
    await s.findElement(By.css(`.react-flow__node[data-id="${id}"] .term-body`)).click();
    await s.findElement(By.css(`.react-flow__node[data-id="${id}"] .xterm-helper-textarea`)).sendKeys(text);
  };

  let shell;
  let pid;

  test("a shell console from the new-console dialog runs what is typed", async () => {
    shell = await newConsole(s, "Shell");
    await until(async () => (await card(shell)).screen?.includes("#") || (await card(shell)).screen?.includes("$"), {
      what: "the prompt",
    });
    await type(shell, "echo hello\n");
    await until(async () => lines((await card(shell)).screen).includes("hello"), { what: "hello on its own line" });
    const live = await session(shell);
    assert.equal(live.alive, true);
    pid = live.pid;
    await screenshot(s, "terminals-shell-hello");
  });

  test("after a reload the same session is re-attached with its scrollback", async () => {
    // The board is saved 600 ms after the last change.
    await new Promise((r) => setTimeout(r, 1000));
    await s.navigate().refresh();
    await until(async () => lines((await card(shell))?.screen).includes("hello"), { what: "the scrollback after the reload" });
    const live = (await invoke("pty_list")).filter((p) => p.id === shell);
    assert.deepEqual(live.map((p) => [p.pid, p.alive]), [[pid, true]]);
    await until(async () => (await card(shell)).pill === "READY", { what: "the re-attached console at rest" });
    await type(shell, "echo again\n");
    await until(async () => lines((await card(shell)).screen).includes("again"), { what: "the session answering after the reload" });
    await screenshot(s, "terminals-after-reload");
  });

  test("pause, resume and close from the card", async () => {
    const button = (title) => s.findElement(By.css(`.react-flow__node[data-id="${shell}"] .term-actions button[title="${title}"]`));
    await (await button("Pause")).click();
    await until(async () => (await card(shell)).pill === "PAUSED", { what: "the paused pill" });
    assert.equal((await session(shell)).paused, true);
    await type(shell, "echo resumed\n");
    await new Promise((r) => setTimeout(r, 700));
    assert.equal(lines((await card(shell)).screen).includes("resumed"), false, "a paused shell answers nothing");
    await screenshot(s, "terminals-paused");

    await (await button("Resume")).click();
    await until(async () => lines((await card(shell)).screen).includes("resumed"), { what: "the answer once resumed" });
    assert.equal((await session(shell)).paused, false);

    await (await button("Close")).click();
    await (await button("Click again to close")).click();
    await until(async () => !(await card(shell)), { what: "the card to go" });
    await until(async () => (await session(shell))?.alive === false, { what: "the session to end" });
  });

  test("a fake claude that posts its hooks with curl turns its card working, then ready", async () => {
    const claude = await newConsole(s, "Claude Code");
    await until(async () => (await card(claude)).screen?.includes("fake claude with hooks: Notification,PostToolUse"), {
      what: "the fake claude with its hook settings",
    });
    await until(async () => (await card(claude)).pill === "READY", { what: "ready after SessionStart" });
    await type(claude, "hello\n");
    await until(async () => (await card(claude)).pill === "WORKING", { what: "working after UserPromptSubmit", interval: 25 });
    await until(async () => (await card(claude)).tooltip === "working · Bash", { what: "the tool in the tooltip", interval: 25 });
    await screenshot(s, "terminals-claude-working");
    await until(async () => (await card(claude)).pill === "READY", { what: "ready after Stop" });
    // The session id from the hooks is what a later resume uses.
    await until(async () => JSON.stringify(await invoke("state_load", { key: "board" })).includes('"sessionId":"e2e-claude-1"'), {
      what: "the session id in the saved board",
    });
    await screenshot(s, "terminals-claude-ready");
  });
});
