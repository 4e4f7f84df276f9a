// Terminals end to end, the main road: a shell console started from the new-console dialog
// runs what is typed, survives a reload of the page with its scrollback, is paused, resumed
// and closed from its card; a fake Claude Code on PATH that posts its hooks with curl turns
// its card's status to working and back, in the real application under Xvfb.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { By } from "selenium-webdriver";
import { command, needsUi, newConsole, readCards, screenshot, suiteSession, until, viewAtRest } from "../lib/harness.mjs";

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

  test("on a zoomed board a click reaches the terminal at the cell under the pointer", async () => {
    const node = `.react-flow__node[data-id="${shell}"]`;
    const keys = (text) => s.findElement(By.css(`${node} .xterm-helper-textarea`)).sendKeys(text);
    await type(shell, "stty size\n");
    let size;
    await until(async () => (size = lines((await card(shell)).screen).map((l) => l.match(/^(\d+) (\d+)$/)).find(Boolean)), { what: "the size" });
    const [rows, cols] = [Number(size[1]), Number(size[2])];
    // Zoomed out around a point left of the console, which stays in view.
    await s.executeScript(
      `const pane = document.querySelector(".react-flow__pane");
       const r = document.querySelector(arguments[0]).getBoundingClientRect();
       pane.dispatchEvent(new WheelEvent("wheel", { ctrlKey: true, deltaY: 60, clientX: r.left, clientY: r.top,
         bubbles: true, cancelable: true }));`,
      node,
    );
    await viewAtRest(s);
    // The terminal reports mouse presses with their cell (as an editor asks it to); cat
    // shows what arrives.
    await keys("printf '\\033[?1000h\\033[?1006h'; cat -v\n");
    await new Promise((r) => setTimeout(r, 300));
    const at = await s.executeScript(
      `const scr = document.querySelector(arguments[0] + " .xterm-screen");
       const r = scr.getBoundingClientRect();
       const scale = r.width / scr.offsetWidth;
       const w = (scr.offsetWidth / arguments[1]) * scale, h = (scr.offsetHeight / arguments[2]) * scale;
       return { scale, x: Math.round(r.left + 19.5 * w), y: Math.round(r.top + 4.5 * h), last: Math.round(r.left + (arguments[1] - 0.5) * w) };`,
      node,
      cols,
      rows,
    );
    assert.ok(at.scale < 0.9, `the board is zoomed out: ${at.scale}`);
    const click = (x) => s.actions({ async: true }).move({ x, y: at.y, origin: "viewport" }).press().release().perform();
    await click(at.x);
    await keys("\n");
    await until(async () => (await card(shell)).screen?.includes("^[[<0;20;5M"), { what: "the press reported at column 20, row 5" });
    // In the default encoding a report is bytes, 32 + the column and the row (past column 95
    // a byte above 127, which cat -v shows as M-…); the emulator hands them over apart from
    // typed text.
    const catV = (b) => (b >= 128 ? `M-${catV(b - 128)}` : b < 32 ? `^${String.fromCharCode(b + 64)}` : b === 127 ? "^?" : String.fromCharCode(b));
    await keys("\u0003");
    await keys("printf '\\033[?1006l'; cat -v\n");
    await new Promise((r) => setTimeout(r, 300));
    await click(at.last);
    await keys("\n");
    const report = `^[[M ${catV(32 + cols)}${catV(32 + 5)}`;
    await until(async () => (await card(shell)).screen?.includes(report), { what: `the press in the last column reported as ${report}` });
    await keys("\u0003");
    await keys("printf '\\033[?1000l'\n");
    await screenshot(s, "terminals-zoomed-click");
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
