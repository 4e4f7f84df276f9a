// Orchestration end to end, in the real application with the assistant's engine set to the
// claude CLI and a fake `claude` on PATH that answers every plan request with a fixed plan:
// Ctrl+K focuses the command bar, a slash command no handler knows reaches two shell
// consoles, a plain request makes the planner type into a console and spawn the consoles its
// plan names, wiring mode connects two consoles to an orchestrator and the wires survive a
// restart, and holding the space bar shows the no-dictation notice.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { describe } from "node:test";
import { By, Key } from "selenium-webdriver";
import { addCard, boardShown, chord, command, needsUi, newConsole, readCards, screenshot, suiteSession, until, viewAtRest } from "../lib/harness.mjs";

// `claude -p`: reads the prompt on its standard input, keeps it for the test, and answers a
// plan that instructs the first console of the snapshot and spawns two shells.
const fakeClaude = (promptFile) => `#!/usr/bin/env node
const fs = require("node:fs");
let input = "";
process.stdin.on("data", (d) => (input += d));
process.stdin.on("end", () => {
  fs.writeFileSync(${JSON.stringify(promptFile)}, JSON.stringify({ argv: process.argv.slice(2), input }));
  const start = input.indexOf("Board snapshot (JSON):\\n") + "Board snapshot (JSON):\\n".length;
  const snapshot = JSON.parse(input.slice(start, input.indexOf("\\n\\nUser command:")));
  const first = snapshot.consoles[0].name;
  process.stdout.write("Here is the plan:\\n\`\`\`json\\n" + JSON.stringify({
    reply: "Two more shells, and " + first + " says hello",
    instructions: [{ console: first, text: "echo planned-by-orchestrator" }],
    spawn: [{ team: "", count: 2, cli: "shell" }],
  }) + "\\n\`\`\`\\n");
});
`;

describe("orchestration", needsUi, () => {
  let s;
  let promptFile;
  const { h, test } = suiteSession("orchestration", {
    bash: true,
    prepare: (h) => {
      promptFile = path.join(h.home, "claude-prompt.json");
      h.fake("claude", fakeClaude(promptFile));
    },
    opened: (v) => (s = v),
  });
  const cards = () => readCards(s);
  const lines = (text) => (text ?? "").split("\n").map((l) => l.trimEnd());
  const invoke = (cmd, args) => command(s, cmd, args);
  const hud = () =>
    s.executeScript(`
      const el = document.querySelector(".orc-hud");
      return el && { title: el.querySelector(".orc-hud__title").textContent, lines: [...el.querySelectorAll(".orc-hud__line")].map((l) => l.textContent) };`);
  const barFocused = () => s.executeScript("return document.activeElement?.classList.contains('cb-input') ?? false");
  const clickCanvas = () => s.findElement(By.css(".react-flow__pane")).click();

  const newShell = async () => {
    const id = await newConsole(s, "Shell");
    await until(async () => /[$#]/.test((await cards()).find((c) => c.id === id)?.screen ?? ""), { what: "the prompt" });
    return id;
  };

  const typeInBar = async (text) => {
    await clickCanvas();
    await chord(s, Key.CONTROL, "k");
    await until(barFocused, { what: "the command bar input" });
    await s.findElement(By.css(".cb-input")).sendKeys(text);
  };

  let shells;

  test("Ctrl+K opens the command bar", async () => {
    await invoke("llm_set_settings", { settings: { engine: "claude" } });
    shells = [await newShell(), await newShell()];
    await clickCanvas();
    assert.equal(await barFocused(), false);
    await chord(s, Key.CONTROL, "k");
    await until(barFocused, { what: "the focused command bar" });
    const placeholder = await s.findElement(By.css(".cb-input")).getAttribute("placeholder");
    assert.equal(placeholder, "Command 2 agents · @ to direct · hold space to speak");
    await s.findElement(By.css(".cb-input")).sendKeys("@");
    await until(() => s.executeScript("return document.querySelectorAll('.cb-mention').length === 3"), { what: "the mention list" });
    await screenshot(s, "orchestration-command-bar");
    await s.findElement(By.css(".cb-input")).sendKeys(Key.BACK_SPACE);
  });

  test("a slash command no handler knows reaches both shells", async () => {
    await typeInBar("/bin/echo slash-reached-both" + Key.ENTER);
    for (const id of shells) {
      await until(async () => lines((await cards()).find((c) => c.id === id)?.screen).includes("slash-reached-both"), {
        what: `the echo in ${id}`,
      });
    }
    assert.equal(await s.findElement(By.css(".cb-input")).getAttribute("value"), "");
  });

  test("a plain request: the planner types into the console it names and spawns two shells", async () => {
    const [first] = await cards();
    await typeInBar("split the work and say hello" + Key.ENTER);
    await until(async () => (await cards()).length === 4, { what: "the two spawned consoles" });
    await until(async () => lines((await cards()).find((c) => c.id === first.id)?.screen).includes("planned-by-orchestrator"), {
      what: "the instruction run by the first shell",
    });
    const shown = await until(async () => {
      const v = await hud();
      return v && v.title.startsWith("Two more shells") && v;
    }, { what: "the plan's result on the HUD" });
    assert.equal(shown.title, `Two more shells, and ${first.name} says hello`);
    assert.equal(shown.lines[0], `→ ${first.name}: echo planned-by-orchestrator`);
    assert.equal(shown.lines.filter((l) => l.endsWith("spawned (shell)")).length, 2);
    await screenshot(s, "orchestration-hud");

    // `claude -p` in text mode, with the system prompt before the board snapshot on stdin.
    const asked = JSON.parse(readFileSync(promptFile, "utf8"));
    assert.deepEqual(asked.argv, ["-p", "--output-format", "text"]);
    assert.match(asked.input, /^You are the orchestrator of a board of real CLI coding agents/);
    assert.match(asked.input, /User command:\n"""split the work and say hello"""\n\nReturn the JSON plan now\.$/);
    const spawned = (await cards()).map((c) => c.id).filter((id) => !shells.includes(id));
    await until(async () => {
      const live = (await invoke("pty_list")).filter((p) => spawned.includes(p.id) && p.alive);
      return live.length === 2;
    }, { what: "the spawned shells running" });
  });

  test("wiring mode connects two consoles, and the wires are there after a restart", async () => {
    await addCard(s, "Orchestrator");
    const orc = await until(() => s.executeScript("return document.querySelector('.react-flow__node-orchestrator')?.dataset.id"), {
      what: "the orchestrator card",
    });
    // Everything in view, the new card included.
    await clickCanvas();
    await chord(s, Key.CONTROL, "0");
    await viewAtRest(s, "the fitted view");
    await s.findElement(By.xpath("//button[contains(., 'Connect')]")).click();
    await until(() => s.executeScript("return document.querySelector('.board-canvas').classList.contains('is-wiring')"), {
      what: "wiring mode",
    });
    for (const id of shells) await s.findElement(By.css(`.react-flow__node[data-id="${id}"] .term-name`)).click();
    await until(() => s.executeScript("return document.querySelectorAll('.react-flow__node.wire-on').length === 2"), {
      what: "two wired cards",
    });
    await s.findElement(By.xpath("//button[contains(., 'Done')]")).click();
    await until(async () => {
      const board = await invoke("state_load", { key: "board" });
      const ws = board.workspaces.find((w) => w.id === board.activeId);
      const targets = ws.edges.filter((e) => e.source === orc).map((e) => e.target).sort();
      return JSON.stringify(targets) === JSON.stringify([...shells].sort());
    }, { what: "the two wires in the saved board" });
    // Addressed consoles are now the wired two.
    assert.equal(
      await s.findElement(By.css(".cb-input")).getAttribute("placeholder"),
      "Command 2 agents · @ to direct · hold space to speak",
    );

    await s.quit();
    s = null;
    s = await h.open();
    await boardShown(s, { what: "the board after the restart" });
    const edges = await until(async () => {
      const found = await s.executeScript(`return [...document.querySelectorAll(".react-flow__edge")].map((e) => e.getAttribute("data-id") ?? e.id)`);
      return found.length === 2 && found;
    }, { what: "the two wires drawn after the restart" });
    assert.equal(edges.length, 2);
    const board = await invoke("state_load", { key: "board" });
    const ws = board.workspaces.find((w) => w.id === board.activeId);
    assert.deepEqual(ws.edges.filter((e) => e.source === orc).map((e) => e.target).sort(), [...shells].sort());
  });

  test("holding the space bar shows the notice that dictation is not available", async () => {
    // Nothing that takes text has the focus (after the restart a card may be under the middle).
    await s.executeScript("document.activeElement?.blur()");
    await s.actions({ async: true }).keyDown(Key.SPACE).pause(600).perform();
    const notice = await until(() => s.executeScript("return document.querySelector('.orc-voice__msg')?.textContent"), {
      what: "the notice",
    });
    assert.equal(notice, "Speech recognition unavailable in this webview — install local Whisper (see Settings)");
    await screenshot(s, "orchestration-voice-notice");
    await s.actions({ async: true }).keyUp(Key.SPACE).perform();
    assert.equal(await s.executeScript("return !!document.querySelector('.orc-voice__card')"), false, "nothing listens");
  });
});
