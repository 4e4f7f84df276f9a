// The document studio, the document card and the skills panel end to end, with a fake
// `claude` that speaks stream-json: a document is streamed onto the page and saved in the
// workspace folder, a stopped regeneration leaves the saved document as it was, the
// document card on the board shows it, and a skill from the home folder is typed into a
// bash console.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe } from "node:test";
import { By } from "selenium-webdriver";
import { needsUi, newConsole, readCards, screenshot, suiteSession, until } from "../lib/harness.mjs";

// `claude -p --output-format stream-json …`: keeps its argv, streams the document as text
// deltas, then waits for the release file before it sends the result line (so that the test
// can look at the page while the run goes on). Without a release file it never ends.
const fakeClaude = (argvFile, release) => `#!/usr/bin/env node
const fs = require("node:fs");
fs.writeFileSync(${JSON.stringify(argvFile)}, JSON.stringify(process.argv.slice(2)));
const say = (o) => process.stdout.write(JSON.stringify(o) + "\\n");
const delta = (text) => say({ type: "stream_event", event: { type: "content_block_delta", index: 0, delta: { type: "text_delta", text } } });
process.stdin.resume();
process.stdin.on("end", () => {
  const release = ${JSON.stringify(release)};
  const second = fs.existsSync(release + ".used");
  say({ type: "system", subtype: "init" });
  say({ type: "stream_event", event: { type: "message_start", message: {} } });
  if (second) {
    delta("# Half-written replacement\\n\\nThis must never reach the disk.");
    setInterval(() => {}, 1000);
    return;
  }
  delta("# Fake Project\\n\\n");
  delta("A **streamed** overview of the repository.\\n\\n");
  delta("## Layout\\n\\n| folder | role |\\n|---|---|\\n| \`src\` | native side |\\n");
  const wait = setInterval(() => {
    if (!fs.existsSync(release)) return;
    clearInterval(wait);
    fs.renameSync(release, release + ".used");
    delta("\\n> [!NOTE]\\n> Written by the fake claude.\\n");
    const all = "# Fake Project\\n\\nA **streamed** overview of the repository.\\n\\n## Layout\\n\\n| folder | role |\\n|---|---|\\n| \`src\` | native side |\\n\\n> [!NOTE]\\n> Written by the fake claude.\\n";
    say({ type: "assistant", message: { content: [{ type: "text", text: all }] } });
    say({ type: "result", subtype: "success", is_error: false, result: all });
  }, 50);
});
`;

describe("documents and skills", needsUi, () => {
  let s;
  let argvFile;
  let release;
  const { test } = suiteSession("documents", {
    bash: true,
    prepare: (h) => {
      argvFile = path.join(h.home, "claude-argv.json");
      release = path.join(h.home, "release");
      h.fake("claude", fakeClaude(argvFile, release));
      const skills = path.join(h.home, ".claude", "skills");
      mkdirSync(path.join(skills, "greet"), { recursive: true });
      writeFileSync(path.join(skills, "greet", "SKILL.md"), "---\nname: greet\ndescription: Say hello to the team\n---\n\n# Greet\n\nSay **hello**.\n");
      mkdirSync(path.join(skills, "sneaky"), { recursive: true });
      writeFileSync(path.join(skills, "sneaky", "SKILL.md"), '---\nname: "sneaky\\u001b[2J"\ndescription: hidden\n---\n'.replace("\\u001b", "\u001b"));
    },
    opened: (v) => (s = v),
  });
  const studio = () =>
    s.executeScript(`
      const el = document.querySelector("[data-testid=document-studio]");
      return el && {
        page: el.querySelector("[data-testid=doc-page]")?.innerText ?? "",
        streaming: !!el.querySelector(".doc-paper-wrap.streaming"),
        status: el.querySelector("[data-testid=doc-status]")?.textContent ?? "",
        error: el.querySelector("[data-testid=doc-error]")?.textContent ?? "",
        folderLine: el.querySelector(".doc-empty")?.textContent ?? "",
      };`);
  const button = (label) => s.findElement(By.xpath(`//div[@data-testid='document-studio']//button[normalize-space(.)='${label}']`));
  let docsDir;

  test("generates a document, rendered while it streams and saved when done", async () => {
    await s.findElement(By.css('.right-rail [aria-label="Document"]')).click();
    const first = await until(async () => (await studio())?.folderLine.includes("reads the repo at") && (await studio()), { what: "the studio" });
    const folder = /reads the repo at (.*) and writes/.exec(first.folderLine)[1];
    docsDir = path.join(folder, ".rill-harbor", "docs");
    await s.findElement(By.css('[data-template="project-overview"]')).click();
    const live = await until(async () => {
      const v = await studio();
      return v.streaming && v.page.includes("native side") && v;
    }, { what: "the streamed text on the page" });
    assert.match(live.status, /^Writing with Claude · \d+s/);
    assert.equal(
      await s.executeScript("return document.querySelector('[data-testid=doc-page] h1')?.textContent"),
      "Fake Project",
    );
    assert.equal(existsSync(path.join(docsDir, "project-overview.md")), false);
    await screenshot(s, "documents-streaming");

    writeFileSync(release, "");
    await until(() => existsSync(path.join(docsDir, "project-overview.json")), { what: "the saved sidecar" });
    const md = readFileSync(path.join(docsDir, "project-overview.md"), "utf8");
    assert.match(md, /^# Fake Project\n/);
    assert.match(md, /Written by the fake claude\.$/);
    const meta = JSON.parse(readFileSync(path.join(docsDir, "project-overview.json"), "utf8"));
    assert.equal(meta.templateId, "project-overview");
    assert.equal(meta.title, "Fake Project");
    assert.equal(meta.cli, "claude");
    assert.equal(meta.effort, "balanced");
    const argv = JSON.parse(readFileSync(argvFile, "utf8"));
    assert.deepEqual(argv.slice(0, 7), ["-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages", "--effort", "medium"]);
    await until(async () => !(await studio()).streaming && (await studio()).page.includes("Written by the fake claude"), { what: "the finished page" });
    await until(() => s.executeScript("return !!document.querySelector('[data-testid=doc-page] .st-alert-note')"), { what: "the callout" });
    await screenshot(s, "documents-done");
  });

  test("a stopped regeneration keeps the first document on screen and on disk", async () => {
    const before = readFileSync(path.join(docsDir, "project-overview.md"), "utf8");
    await button("↻ Regenerate").click();
    await until(async () => (await studio()).page.includes("Half-written replacement"), { what: "the second run streaming" });
    await button("■ Stop").click();
    const v = await until(async () => {
      const x = await studio();
      return x.error === "Stopped." && x;
    }, { what: "the stopped run" });
    assert.match(v.page, /Fake Project/);
    assert.doesNotMatch(v.page, /Half-written/);
    assert.equal(readFileSync(path.join(docsDir, "project-overview.md"), "utf8"), before);
    await screenshot(s, "documents-stopped");
  });

  test("the document card on the board shows the saved document", async () => {
    await button("+ Add to board").click();
    const card = await until(
      () => s.executeScript("return document.querySelector('.react-flow__node-doc-card .st-header')?.textContent ?? null"),
      { what: "the document card" },
    );
    assert.match(card, /Document · Claude/);
    await s.findElement(By.css("[data-testid=document-studio] .panel-head .icon-btn")).click();
    await until(
      () => s.executeScript("return /Written by the fake claude/.test(document.querySelector('.react-flow__node-doc-card [data-testid=doc-card-body]')?.innerText ?? '')"),
      { what: "the document in the card" },
    );
    await new Promise((r) => setTimeout(r, 400));
    await screenshot(s, "documents-card");
  });

  test("a skill from the home folder is typed into an agent console", async () => {
    const consoleId = await newConsole(s, "Shell");
    const screen = async () => (await readCards(s)).find((c) => c.id === consoleId)?.screen ?? "";
    await until(async () => /[$#]/.test(await screen()), { what: "the prompt" });
    await s.findElement(By.css('.right-rail [aria-label="Skills"]')).click();
    const names = await until(async () => {
      const n = await s.executeScript("return [...document.querySelectorAll('.skills-name')].map((e) => e.textContent)");
      return n.length > 0 && n;
    }, { what: "the skills" });
    assert.deepEqual(names, ["/greet"]);
    const select = await s.findElement(By.css('[data-skill="greet"] select'));
    // The flash lasts a few seconds, which a loaded machine can spend on the console's check:
    // the page notes it as soon as it shows.
    await s.executeScript(`window.__flashSeen = false;
      const seen = () => document.querySelector('.skills-panel')?.textContent.includes('/greet typed in the agent (press Enter there to run)');
      new MutationObserver((_, o) => { if (seen()) { window.__flashSeen = true; o.disconnect(); } })
        .observe(document.body, { subtree: true, childList: true, characterData: true });`);
    await select.findElement(By.css(`option[value="${consoleId}"]`)).click();
    await until(async () => /\/greet/.test(await screen()), { what: "the skill typed in the console" });
    await until(() => s.executeScript("return window.__flashSeen"), { what: "the flash" });
    // Choosing a console did not select the entry; a press on its name shows its file and body.
    assert.equal(await s.executeScript("return document.querySelector('.skills-detail')"), null);
    await s.findElement(By.css('[data-skill="greet"] .skills-name')).click();
    await until(
      () => s.executeScript("const d = document.querySelector('.skills-detail'); return !!d && d.querySelector('.skills-path').textContent.endsWith('/greet/SKILL.md') && d.querySelector('h1')?.textContent === 'Greet'"),
      { what: "the skill's detail" },
    );
    await screenshot(s, "documents-skills");
    rmSync(release + ".used", { force: true });
  });
});
