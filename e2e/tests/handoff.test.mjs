// Handoff end to end, in the real application: a shell console does some work, a fake
// `claude` on PATH answers the summary (the assistant's engine set to the claude CLI), and a
// fake agent (`codex`) records every byte it is typed. A handoff from the shell to the agent
// delivers the brief as one clean bracketed paste and Enter, even though the answer tries to
// end the paste early and type a control key of its own.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { describe } from "node:test";
import { By } from "selenium-webdriver";
import { command, fitView, needsUi, newConsole, readCards, screenshot, suiteSession, until } from "../lib/harness.mjs";

const SUMMARY = "Goal: keep the marker\nNext steps: run make check";

// `claude -p`: keeps its arguments, folder and prompt for the test and answers the brief with
// a paste end marker and a Ctrl-C hidden in it.
const fakeClaude = (promptFile) => `#!/usr/bin/env node
const fs = require("node:fs");
let input = "";
process.stdin.on("data", (d) => (input += d));
process.stdin.on("end", () => {
  fs.writeFileSync(${JSON.stringify(promptFile)}, JSON.stringify({ argv: process.argv.slice(2), cwd: process.cwd(), input }));
  process.stdout.write("  Goal: keep the marker\\x1b[201~\\x03\\nNext steps: run make check\\n");
});
`;

// An agent that keeps every byte typed into it and shows the text it was given.
const fakeAgent = (logFile) => `#!/usr/bin/env node
const fs = require("node:fs");
fs.writeFileSync(${JSON.stringify(logFile)}, "");
process.stdin.setRawMode(true);
process.stdout.write("agent ready\\r\\n");
process.stdin.on("data", (d) => {
  fs.appendFileSync(${JSON.stringify(logFile)}, d);
  process.stdout.write(d.toString("utf8").replace(/\\x1b\\[20[01]~/g, "").replace(/\\r/g, "").replace(/\\n/g, "\\r\\n"));
});
`;

describe("handoff", needsUi, () => {
  let s;
  let promptFile;
  let agentLog;
  const { test } = suiteSession("handoff", {
    bash: true,
    prepare: (h) => {
      promptFile = path.join(h.home, "claude-prompt.json");
      agentLog = path.join(h.home, "agent-input.log");
      h.fake("claude", fakeClaude(promptFile));
      h.fake("codex", fakeAgent(agentLog));
    },
    opened: (v) => (s = v),
  });
  const cards = () => readCards(s);
  const card = async (id) => (await cards()).find((c) => c.id === id);
  const invoke = (cmd, args) => command(s, cmd, args);
  const panel = (xpath) => s.findElement(By.xpath(`//div[contains(@class,'orc-panel')]${xpath}`));

  test("a handoff from a shell to an agent delivers the summary the assistant answers", async () => {
    await invoke("llm_set_settings", { settings: { engine: "claude" } });
    const shell = await newConsole(s, "Shell");
    const agent = await newConsole(s, "Codex");
    await until(async () => /[$#]/.test((await card(shell))?.screen ?? ""), { what: "the shell prompt" });
    await until(async () => ((await card(agent))?.screen ?? "").includes("agent ready"), { what: "the agent" });
    // The shell's output holds what the typed line does not: the marker comes from the arithmetic.
    await invoke("pty_write", { id: shell, data: "echo SRC-MARKER-$((40+2))\r" });
    await until(async () => ((await card(shell))?.screen ?? "").includes("SRC-MARKER-42\n"), { what: "the shell's output" });
    const { name: shellName } = await card(shell);
    const { name: agentName } = await card(agent);

    await s.findElement(By.css('.right-rail [aria-label="Handoff"]')).click();
    await until(
      async () => /the AI planner \(Claude CLI\) and brief another agent/.test(await panel("//p[contains(@class,'hof-help')]").getText()),
      { what: "the help text naming the claude CLI" },
    );
    await panel(`//label[contains(@class,'hof-source')][.//span[text()='${shellName}']]//input`).click();
    await panel(`//select/option[@value='${agent}']`).click();
    const start = await panel("//button[contains(@class,'hof-start')]");
    assert.equal(await start.getText(), "Hand off now");
    await start.click();

    await until(
      async () => (await s.executeScript("return document.querySelector('[data-testid=handoff-item]')?.textContent ?? ''")).includes(`Delivered to ${agentName}`),
      { what: "the delivered handoff" },
    );
    const brief = `Handoff from ${shellName}:\n${SUMMARY}`;
    await until(() => readFileSync(agentLog, "utf8").endsWith("\r"), { what: "the Enter after the paste" });
    assert.equal(readFileSync(agentLog, "utf8"), `\x1b[200~${brief}\x1b[201~\r`);

    const asked = JSON.parse(readFileSync(promptFile, "utf8"));
    assert.deepEqual(asked.argv, ["-p", "--output-format", "text"]);
    assert.match(asked.input, /^Summarize this coding agent session into a concise handoff brief/);
    assert.ok(asked.input.includes(`<session agent="${shellName}" cwd="`), asked.input);
    assert.match(asked.input, /SRC-MARKER-42\n[\s\S]*<\/session>$/);

    await until(async () => ((await card(agent))?.screen ?? "").includes("Next steps: run make check"), { what: "the brief on the agent's screen" });
    await until(() => s.executeScript("return document.querySelector('.orc-hud')?.textContent ?? ''").then((t) => t.includes(`Handoff delivered to ${agentName}`)), {
      what: "the HUD result",
    });
    await screenshot(s, "handoff-delivered");
    // The agent's card with the brief, the drawer closed and the board fitted.
    await panel("//button[@title='Close']").click();
    await fitView(s);
    await screenshot(s, "handoff-target");
  });
});
