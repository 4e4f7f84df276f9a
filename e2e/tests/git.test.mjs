// Git and code cards in the real application on a real repository in the temporary HOME:
// the git card shows the branch, changes and diff, commits and pushes to a bare remote; the
// git pill's popover commits chosen files with a message drafted by a fake claude on PATH;
// the code explorer edits and saves a CRLF file.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe } from "node:test";
import { By, Key } from "selenium-webdriver";
import { addCard, artifacts, chord, fitView, needsUi, screenshot, suiteSession, until } from "../lib/harness.mjs";

describe("git and code cards", needsUi, () => {
  let s;
  let repo;
  let remote;
  const { h, test } = suiteSession("git", {
    prepare: setUp,
    opened: (v) => (s = v),
    // What the driver and the application printed, for a run that went wrong.
    cleanup: () => writeFileSync(path.join(artifacts, "git-driver.log"), h.driverLog ?? ""),
  });
  const git = (...args) => execFileSync("git", args, { cwd: repo, env: { ...h.env, GIT_CONFIG_NOSYSTEM: "1" }, encoding: "utf8" });

  function setUp() {
    writeFileSync(path.join(h.home, ".gitconfig"), "[user]\n\tname = Ada Test\n\temail = ada@example.com\n[init]\n\tdefaultBranch = main\n");
    repo = path.join(h.home, "project");
    remote = path.join(h.home, "remote.git");
    mkdirSync(repo);
    execFileSync("git", ["init", "-q", "--bare", remote], { env: h.env });
    git("init", "-q", "-b", "main");
    writeFileSync(path.join(repo, "README.md"), "# Project\n");
    git("add", "-A");
    git("commit", "-q", "-m", "Start the project");
    writeFileSync(path.join(repo, "app.txt"), "first line\r\nsecond line\r\n");
    writeFileSync(path.join(repo, "main.ts"), 'export function greet(name: string): string {\n  return `Hello, ${name}!`; // a greeting\n}\n');
    git("add", "-A");
    git("commit", "-q", "-m", "Add the app notes");
    git("remote", "add", "origin", remote);
    git("push", "-q", "-u", "origin", "main");
    // A modified and an untracked file.
    writeFileSync(path.join(repo, "README.md"), "# Project\n\nNow with a readme line.\n");
    writeFileSync(path.join(repo, "notes.txt"), "todo\n");

    // The one-shot answers go through the claude CLI, here a script that keeps what it was asked.
    h.writeState("llm-settings", { engine: "claude", groqModel: "llama-3.3-70b-versatile" });
    h.fake(
      "claude",
      `#!/bin/sh\nprintf '%s\\n' "$@" > '${h.home}/claude-args.txt'\ncat > '${h.home}/claude-prompt.txt'\nprintf '\`\`\`\\nExplain the project in the readme\\n\`\`\`\\n'\n`,
    );
    // The board's workspace is the repository.
    h.writeState("board", {
      activeId: "ws000001",
      presets: [],
      workspaces: [{ id: "ws000001", name: "Project", cwd: repo, nodes: [], edges: [], consoles: {}, teams: {}, loops: [] }],
    });
  }

  const text = (css) => s.executeScript("const e = document.querySelector(arguments[0]); return e ? e.textContent : null", css);
  const texts = (css) => s.executeScript("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)", css);
  const button = (scope, label) =>
    s.findElement(By.xpath(`//*[contains(@class,'${scope}')]//button[normalize-space(.)='${label}']`));
  // A screenshot once the page has painted what the checks just read.
  const shot = async (name) => {
    await s.executeAsyncScript("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));");
    await screenshot(s, name);
  };
  const lastLog = (dir = repo, ref = "HEAD") =>
    execFileSync("git", ["log", "-1", "--format=%s", ref], { cwd: dir, env: h.env, encoding: "utf8" }).trim();

  test("the git card shows the branch, the changes and the diff", async () => {
    await addCard(s, "Git");
    await until(async () => (await text(".gc-branch")) === "⎇ main", { what: "the branch on the git card" });
    await until(async () => (await text(".gc-tab.on")) === "Changes (2)", { what: "two changes" });
    assert.deepEqual(await texts(".gc-file"), ["MREADME.md", "Unotes.txt"]);
    assert.equal(await text(".gc .st-title"), "project");
    await shot("git-card-changes");
    await button("gc-tabs", "Diff").click();
    await until(async () => (await texts(".gc-dl.added")).includes("+Now with a readme line."), { what: "the diff" });
    assert.ok((await texts(".gc-dl.meta")).includes("diff --git a/README.md b/README.md"));
    await shot("git-card-diff");
    assert.ok((await texts(".gc-dl.added")).includes("+Now with a readme line."), "the diff is still shown");
    await button("gc-tabs", "Changes (2)").click();
  });

  test("the pill shows the branch and count; its popover commits the chosen file with a drafted message and pushes", async () => {
    await until(async () => (await text(".gp-pill")) === "⎇main2", { what: "the git pill" });
    await s.findElement(By.css(".gp-pill")).click();
    await until(async () => (await s.executeScript("return document.querySelector('.gp-message')?.value")) === "Explain the project in the readme", {
      what: "the drafted message",
    });
    const prompt = readFileSync(path.join(h.home, "claude-prompt.txt"), "utf8");
    assert.match(prompt, /^Write a git commit message for the following changes\./);
    assert.match(prompt, /Files:\nREADME\.md\nnotes\.txt\n\nDiff:\n/);
    assert.match(prompt, /\+Now with a readme line\./);
    assert.equal(readFileSync(path.join(h.home, "claude-args.txt"), "utf8"), "-p\n--output-format\ntext\n");
    assert.deepEqual((await texts(".gp-file .gp-fname")).sort(), ["README.md", "notes.txt"]);
    assert.equal(await text(".gp-name"), "project");
    await shot("git-pill-popover");

    // Only the readme goes into this commit.
    const boxes = await s.findElements(By.css(".gp-file"));
    for (const row of boxes) {
      if ((await row.getText()).includes("notes.txt")) await row.findElement(By.css("input")).click();
    }
    await until(async () => (await text(".gp-commit")) === "Commit & Push 1 file", { what: "one file chosen" });
    await s.findElement(By.css(".gp-commit")).click();
    await until(async () => (await text(".gp-note")) === "Committed 1 file · pushed", { what: "the commit note" });
    assert.equal(lastLog(), "Explain the project in the readme");
    assert.equal(git("show", "--name-only", "--format=", "HEAD").trim(), "README.md");
    assert.equal(lastLog(remote, "main"), "Explain the project in the readme");
    await until(async () => (await text(".gp-pill")) === "⎇main1", { what: "the pill to count one file" });
    await shot("git-pill-after-commit");
    await s.actions({ async: true }).sendKeys(Key.ESCAPE).perform();
    await until(async () => (await text(".gp-pop")) === null, { what: "the popover to close" });
  });

  test("the code explorer opens a file, edits and saves it, keeping its CRLF line ends", async () => {
    await addCard(s, "Code explorer");
    await until(async () => (await texts(".cx-row .cx-name")).includes("app.txt"), { what: "the file tree" });
    await s.findElement(By.xpath("//div[contains(@class,'cx-row')][.//span[.='app.txt']]")).click();
    await until(async () => (await text(".cx-crumb.last"))?.endsWith("app.txt"), { what: "app.txt opened" });
    await until(async () => (await text(".cx-meta")) === "3 lines · 23 B", { what: "the open file" });
    const area = await s.findElement(By.css(".cx .cv-input"));
    await area.click();
    await chord(s, Key.CONTROL, Key.END);
    await area.sendKeys("third line");
    await until(async () => (await text(".cx-edited")) === "• Edited", { what: "the edit" });
    await chord(s, Key.CONTROL, "s");
    await until(() => readFileSync(path.join(repo, "app.txt"), "utf8") === "first line\r\nsecond line\r\nthird line", {
      what: "the saved file",
    });
    await until(async () => (await text(".cx-saved")) === "✓ Saved", { what: "the saved mark" });

    // A TypeScript file, highlighted, pinned to the board as its own card.
    await s.findElement(By.xpath("//div[contains(@class,'cx-row')][.//span[.='main.ts']]")).click();
    await until(async () => (await text(".cx-badge")) === "TS", { what: "main.ts in the explorer" });
    await until(async () => (await s.executeScript("return document.querySelectorAll('.cx .cv-code .hljs-keyword').length")) > 0, {
      what: "the highlighted code",
    });
    await button("cx-head", "Insert").click();
    await until(async () => (await s.executeScript("return document.querySelector('.cf .cv-input')?.value")) === (await readFileSync(path.join(repo, "main.ts"), "utf8")), {
      what: "the pinned card",
    });
    assert.equal(await text(".cx-flash"), "Pinned main.ts to the board");
    await fitView(s);
    await shot("code-explorer-and-file-card");
  });

  // Depends on the explorer's save above.
  test("commit all from the git card, then push to the bare remote", async () => {
    // The card learns of the pill's commit and the explorer's save at its next poll.
    await until(async () => (await texts(".gc-file")).join(" ") === "Mapp.txt Unotes.txt", { what: "the two changes left" });
    assert.equal(await text(".gc-tab.on"), "Changes (2)");
    await s.findElement(By.css(".gc-message")).sendKeys("Add notes and a third line");
    await button("gc-commit", "Commit all").click();
    await until(async () => (await text(".gc-output"))?.includes("Add notes and a third line"), { what: "the commit output" });
    assert.equal(lastLog(), "Add notes and a third line");
    assert.equal(git("status", "--porcelain"), "");
    await until(async () => (await text(".gc-empty")) === "Working tree clean.", { what: "a clean tree" });
    await until(async () => (await text(".gc-ahead")) === "↑1", { what: "one commit ahead" });
    await button("gc-row", "↑ Push").click();
    await until(async () => lastLog(remote, "main") === "Add notes and a third line", { what: "the push" });
    await until(async () => (await text(".gc-ahead")) === null, { what: "nothing ahead" });
    await button("gc-tabs", "Log").click();
    await until(async () => (await texts(".gc-logline")).length === 4, { what: "the log" });
    await fitView(s);
    await shot("git-card-log");
  });
});
