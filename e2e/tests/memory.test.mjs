// Project memory end to end, in the real application: a workspace on a temporary repository
// folder, a fake `claude` on PATH that answers the repository scan, a fake agent (`codex`)
// that echoes what it is typed and a shell console. A fact added in the Memory panel lands in
// the repository's memory file, the scan's proposals are added, a push reaches the agent and
// not the shell, and a memory card shows the facts again after a restart.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe } from "node:test";
import { By } from "selenium-webdriver";
import { boardShown, needsUi, newConsole, readCards, screenshot, suiteSession, until } from "../lib/harness.mjs";

// `claude -p`: keeps its arguments and prompt for the test and proposes two facts, wrapped in
// prose and a code fence as the real CLI sometimes does.
const fakeClaude = (promptFile) => `#!/usr/bin/env node
const fs = require("node:fs");
let input = "";
process.stdin.on("data", (d) => (input += d));
process.stdin.on("end", () => {
  fs.writeFileSync(${JSON.stringify(promptFile)}, JSON.stringify({ argv: process.argv.slice(2), cwd: process.cwd(), input }));
  process.stdout.write("I read the repo.\\n\`\`\`json\\n" + JSON.stringify({ entries: [
    { category: "commands", title: "Build with make", body: "make all" },
    { category: "Gotchas", title: "Port 7000 is taken", body: "use 7001" },
    { category: "Context", title: "" },
  ] }) + "\\n\`\`\`\\n");
});
`;

describe("project memory", needsUi, () => {
  let s;
  let promptFile;
  let repo;
  let memoryFile;
  const { h, test } = suiteSession("memory", {
    // An agent that prints back whatever it is typed.
    fakes: { codex: "#!/bin/sh\nexec cat\n" },
    bash: true,
    prepare: (h) => {
      promptFile = path.join(h.home, "claude-prompt.json");
      repo = path.join(h.home, "shop");
      mkdirSync(repo);
      writeFileSync(path.join(repo, "README.md"), "# shop\n");
      memoryFile = path.join(repo, ".rill-harbor", "memory.json");
      h.fake("claude", fakeClaude(promptFile));
      // The workspace works on the repository folder. The board is written before the first
      // start: written from the test into a running page, the page's own pending save of its
      // first board could land after it.
      h.writeState("board", {
        workspaces: [{ id: "wsmem001", name: "Shop", cwd: repo, nodes: [], edges: [], consoles: {}, teams: {}, loops: [] }],
        activeId: "wsmem001",
      });
    },
    opened: (v) => (s = v),
  });

  const boardReady = () => boardShown(s);
  const cards = () => readCards(s);
  const button = (text) => s.findElement(By.xpath(`//div[contains(@class,'orc-panel')]//button[contains(., '${text}')]`));
  const fileEntries = () => (existsSync(memoryFile) ? JSON.parse(readFileSync(memoryFile, "utf8")).entries : []);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

  let agent;
  let shell;

  test("a fact added in the panel is written to the repository's memory file", async () => {
    agent = await newConsole(s, "Codex");
    shell = await newConsole(s, "Shell");
    await until(async () => /[$#]/.test((await cards()).find((c) => c.id === shell)?.screen ?? ""), { what: "the shell prompt" });
    await s.findElement(By.xpath("//button[contains(@class,'cb-pill')][contains(., 'Memory')]")).click();
    await until(() => s.executeScript("return !!document.querySelector('.orc-panel .mem-list')"), { what: "the Memory panel" });
    await until(() => s.executeScript("return document.querySelector('.mem-path')?.textContent === arguments[0]", memoryFile), {
      what: "the repository's memory file under the tabs",
    });
    await button("New memory").click();
    await s.findElement(By.css('[data-testid="memory-title"]')).sendKeys("Run tests with npm test");
    await s.findElement(By.css('[data-testid="memory-body"]')).sendKeys("npm test -- --run");
    await s.findElement(By.css('[data-testid="memory-save"]')).click();
    await until(() => fileEntries().length === 1, { what: "the entry in the file" });
    const [stored] = fileEntries();
    assert.equal(stored.title, "Run tests with npm test");
    assert.equal(stored.body, "npm test -- --run");
    assert.equal(stored.scope, "repo");
    assert.equal(stored.enabled, true);
    assert.ok(readFileSync(memoryFile, "utf8").endsWith("}\n"));
    await until(() => s.executeScript("return document.querySelectorAll('[data-testid=memory-entry]').length === 1"), {
      what: "the entry in the list",
    });
    await screenshot(s, "memory-panel-list");
  });

  test("a scan proposes facts that are reviewed and added", async () => {
    await button("Scan repo").click();
    await until(() => s.executeScript("return !!document.querySelector('.mem-review')"), { what: "the review view" });
    assert.equal(await s.executeScript("return document.querySelectorAll('.mem-proposal').length"), 2);
    await screenshot(s, "memory-panel-review");
    await button("Add 2 to memory").click();
    await until(() => fileEntries().length === 3, { what: "three entries in the file" });
    assert.deepEqual(
      fileEntries().map((e) => [e.category, e.title, e.source]),
      [
        ["Context", "Run tests with npm test", "manual"],
        ["Commands", "Build with make", "scanned"],
        ["Gotchas", "Port 7000 is taken", "scanned"],
      ],
    );
    const asked = JSON.parse(readFileSync(promptFile, "utf8"));
    assert.deepEqual(asked.argv, ["-p", "--output-format", "text"]);
    assert.equal(asked.cwd, repo);
    assert.match(asked.input, /^You are building a long-lived memory for coding agents/);
    assert.match(asked.input, /- Skip facts already known:\n- \[Context\] Run tests with npm test$/);
  });

  test("All agents pushes the memory into the agent and not into the shell", async () => {
    const push = await button("All agents (1)");
    await push.click();
    await until(async () => ((await cards()).find((c) => c.id === agent)?.screen ?? "").includes("Project memory (shop)"), {
      what: "the memory in the agent console",
    });
    const agentScreen = (await cards()).find((c) => c.id === agent).screen;
    assert.match(agentScreen, /- Build with make: make all/);
    await sleep(800);
    const shellScreen = (await cards()).find((c) => c.id === shell).screen;
    assert.doesNotMatch(shellScreen, /Project memory|Build with make/);
    await screenshot(s, "memory-pushed");
  });

  test("a memory card shows the facts, and again after a restart", async () => {
    await button("Place card on board").click();
    const lines = () =>
      s.executeScript(
        "return [...document.querySelectorAll('.react-flow__node-memory .mem-card__line')].map((l) => l.textContent)",
      );
    const want = ["CONT Run tests with npm test", "COMM Build with make", "GOTC Port 7000 is taken"];
    await until(async () => (await lines()).length === 3, { what: "the card's lines" });
    assert.deepEqual(await lines(), want);
    await s.findElement(By.css(".orc-panel .orc-icon-btn[title=Close]")).click();
    await sleep(1200);
    await screenshot(s, "memory-card");

    await s.quit();
    s = null;
    s = await h.open();
    await boardReady();
    await until(async () => (await lines()).length === 3, { what: "the card's lines after the restart" });
    assert.deepEqual(await lines(), want);
    const head = await s.findElement(By.css(".react-flow__node-memory .mem-card__head")).getText();
    assert.equal(head, "Memory 3 active");
    await screenshot(s, "memory-card-after-restart");
  });
});
