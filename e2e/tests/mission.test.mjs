// The orchestrator card and the Mission Map end to end, in the real application: two fake
// Claude Code agents post their lifecycle hooks to the hook server; the orchestrator card
// and the status counters of the top bar count them as working or ready as the hooks
// arrive; the Mission Map lists both and kills one, whose session ends.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { By, Key } from "selenium-webdriver";
import { command, needsUi, newConsole, screenshot, suiteSession, until } from "../lib/harness.mjs";

// A stand-in for Claude Code: it reports the start of its session through the
// "SessionStart" hook, then "w" typed into it fires "UserPromptSubmit" (working) and "s"
// fires "Stop" (ready), each as the curl command of its hook configuration.
const FAKE_CLAUDE = `#!/usr/bin/env node
const { spawnSync } = require("node:child_process");
const args = process.argv.slice(2);
const at = args.indexOf("--settings");
const hooks = at >= 0 ? JSON.parse(args[at + 1]).hooks : {};
const fire = (event) => {
  const group = hooks[event];
  if (group) spawnSync("/bin/sh", ["-c", group[0].hooks[0].command], { input: JSON.stringify({ session_id: "e2e-" + process.pid }) });
  process.stdout.write("fired " + event + "\\r\\n");
};
if (process.stdin.isTTY) process.stdin.setRawMode(true);
process.stdout.write("fake claude ready\\r\\n");
fire("SessionStart");
process.stdin.on("data", (d) => {
  const t = d.toString();
  if (t.includes("w")) fire("UserPromptSubmit");
  if (t.includes("s")) fire("Stop");
});
`;

describe("orchestrator card and Mission Map", needsUi, () => {
  let s;
  const { test } = suiteSession("mission", {
    fakes: { claude: FAKE_CLAUDE },
    board: { also: ".eb-panel", what: "the empty board" },
    opened: (v) => (s = v),
  });
  const invoke = (cmd, args) => command(s, cmd, args);
  const exists = (css) => s.executeScript("return !!document.querySelector(arguments[0])", css);
  const status = async (id) => (await invoke("pty_list")).find((p) => p.id === id);
  // The orchestrator card's agent rows: name and badge.
  const orcRows = () =>
    s.executeScript(`return [...document.querySelectorAll(".react-flow__node-orchestrator .orc-row")].map((r) => ({
      name: r.querySelector(".orc-row__name").textContent,
      badge: r.querySelector(".orc-badge").textContent,
    }))`);
  const counters = () =>
    s.executeScript(`return [...document.querySelectorAll(".fleet-counters .fleet-counter")].map((c) => [c.getAttribute("aria-label"), Number(c.textContent)])`);
  const badgesOf = async () => Object.fromEntries((await orcRows()).map((r) => [r.name, r.badge]));
  const nameOf = (id) => s.executeScript(`return document.querySelector('.react-flow__node[data-id="' + arguments[0] + '"] .term-name').textContent`, id);

  let ids = [];
  let names = [];

  test("the orchestrator card and the counters follow the agents' hooks", async () => {
    ids = [await newConsole(s, "Claude Code"), await newConsole(s, "Claude Code")];
    names = [await nameOf(ids[0]), await nameOf(ids[1])];
    for (const id of ids) {
      await until(async () => (await status(id))?.status === "resting", { what: `the SessionStart hook of ${id}` });
    }

    await s.findElement(By.css('.right-rail [aria-label="Orchestrator"]')).click();
    await until(() => exists(".react-flow__node-orchestrator .orc-node"), { what: "the orchestrator card" });
    const size = await s.executeScript(
      `const n = document.querySelector(".react-flow__node-orchestrator"); return [n.style.width, n.style.height];`,
    );
    assert.deepEqual(size, ["340px", "460px"]);
    await s.findElement(By.css('.tool-rail [aria-label="Fit view"]')).click();
    assert.equal(
      await s.executeScript(`return document.querySelector(".orc-node__sub").textContent`),
      "2 agents · 0 groups · not wired (all)",
    );
    await until(async () => {
      const b = await badgesOf();
      return b[names[0]] === "resting" && b[names[1]] === "resting";
    }, { what: "both agents resting on the card" });
    assert.deepEqual(await counters(), [["working", 0], ["needs you", 0], ["resting", 2]]);

    // The first agent takes a prompt: its hook says working.
    await invoke("pty_write", { id: ids[0], data: "w" });
    await until(async () => (await badgesOf())[names[0]] === "● running", { what: "the first agent running on the card" });
    assert.equal((await badgesOf())[names[1]], "resting");
    await until(async () => JSON.stringify(await counters()) === JSON.stringify([["working", 1], ["needs you", 0], ["resting", 1]]), {
      what: "the counters at one working, one ready",
    });
    await screenshot(s, "mission-orchestrator-node");

    // It stops again: ready.
    await invoke("pty_write", { id: ids[0], data: "s" });
    await until(async () => (await badgesOf())[names[0]] === "resting", { what: "the first agent ready again" });
    await invoke("pty_write", { id: ids[1], data: "w" });
    await until(async () => JSON.stringify(await counters()) === JSON.stringify([["working", 1], ["needs you", 0], ["resting", 1]]), {
      what: "the second agent working in the counters",
    });
  });

  test("the Mission Map lists the agents and kills one", async () => {
    await s.findElement(By.css(".fleet-counters")).click();
    await until(() => exists(".mm-panel"), { what: "the Mission Map" });
    const sub = await s.findElement(By.css(".mm-sub")).getText();
    assert.equal(sub, "1 orchestrator · 0 teams · 2 consoles · 1 working");
    const rows = await s.executeScript(`return [...document.querySelectorAll(".mm-node.is-console")].map((n) => ({
      id: n.dataset.id,
      name: n.querySelector(".mm-node__name").textContent,
      meta: n.querySelector(".mm-node__meta").textContent,
    }))`);
    assert.deepEqual(rows, [
      { id: ids[0], name: names[0], meta: "At the prompt" },
      { id: ids[1], name: names[1], meta: "Working" },
    ]);
    // Without wires the orchestrator commands everyone: a "direct" link to each console.
    assert.deepEqual(await s.executeScript(`return [...document.querySelectorAll(".mm-link")].map((l) => l.dataset.kind)`), [
      "direct",
      "direct",
    ]);

    await s.findElement(By.css(`.mm-node.is-console[data-id="${ids[1]}"]`)).click();
    await until(() => exists(".mm-inspector .mm-ins__title"), { what: "the console inspector" });
    assert.equal(await s.findElement(By.css(".mm-ins__title")).getText(), names[1]);
    const kill = () => s.findElement(By.xpath("//aside[contains(@class,'mm-inspector')]//button[contains(., 'Kill')]"));
    await (await kill()).click();
    assert.equal(await (await kill()).getText(), "⊗ Kill?");
    await screenshot(s, "mission-map");
    await (await kill()).click();
    await until(async () => (await status(ids[1]))?.alive === false, { what: "the killed session to end" });
    await until(
      () => s.executeScript(`return document.querySelector('.mm-node.is-console[data-id="' + arguments[0] + '"] .mm-node__meta').textContent`, ids[1]).then((t) => t === "Exited"),
      { what: "the killed console shown as exited" },
    );
    assert.equal(await (await kill()).isEnabled(), false);
    assert.equal((await status(ids[0])).alive, true, "the other agent lives on");
    assert.equal(await s.findElement(By.css(".mm-sub")).getText(), "1 orchestrator · 0 teams · 2 consoles · 0 working");
    await screenshot(s, "mission-map-killed");

    // Escape clears the selection first, then closes the map.
    await s.actions({ async: true }).sendKeys(Key.ESCAPE).perform();
    await until(async () => !(await exists(".mm-ins__title")), { what: "the selection cleared" });
    await s.actions({ async: true }).sendKeys(Key.ESCAPE).perform();
    await until(async () => !(await exists(".mm-panel")), { what: "the map closed" });
    assert.deepEqual(await counters(), [["working", 0], ["needs you", 0], ["resting", 1]]);
  });

  test("a console wired from the card draws a wire that turns live while it works", async () => {
    await s.findElement(By.xpath("//div[contains(@class,'orc-node__head')]//button[contains(., 'Connect')]")).click();
    await s.findElement(By.xpath(`//div[contains(@class,'orc-wire')]//button[contains(., '${names[0]}')]`)).click();
    await s.findElement(By.xpath("//div[contains(@class,'orc-node__head')]//button[contains(., 'Done')]")).click();
    assert.equal(await s.executeScript(`return document.querySelector(".orc-node__sub").textContent`), "1 agent · 0 groups");
    const wire = () => s.executeScript(`const w = document.querySelector(".react-flow__edge .wire"); return w && w.getAttribute("class");`);
    await until(async () => (await wire()) === "wire", { what: "an idle wire" });
    await invoke("pty_write", { id: ids[0], data: "w" });
    await until(async () => (await wire()) === "wire is-live", { what: "the wire live while its console works" });
    await screenshot(s, "mission-orchestrator-wired");
  });
});
