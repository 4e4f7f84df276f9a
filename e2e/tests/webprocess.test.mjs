// The page's web process ending under the real application: the application stays, reloads
// its page, and the board comes back with what it held.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { boardShown, command, Harness, root, screenshot, testWithScreenshot, until } from "../lib/harness.mjs";

const uiBuilt = existsSync(path.join(root, "ui", "dist", "index.html"));

describe("the web view's process", { skip: !uiBuilt && "the interface is not built" }, () => {
  const h = new Harness();
  let s;

  before(async () => {
    await h.start();
    s = await h.open();
    await boardShown(s);
  });

  after(async () => {
    if (s) await s.quit().catch(() => {});
    await h.stop();
  });

  const test = testWithScreenshot(it, "webprocess", () => s);
  const notes = () => s.executeScript("return [...document.querySelectorAll('.react-flow__node-note')].map((n) => n.dataset.id)");
  const boardFile = () => path.join(h.appDataDir(), "state", "board.json");

  test("a crashed web process leaves the application running and the page comes back with its board", async () => {
    await s.findElement(By.css('.tool-rail [aria-label="Sticky note"]')).click();
    const [id] = await until(async () => {
      const n = await notes();
      return n.length === 1 && n;
    }, { what: "the note card" });
    await until(() => existsSync(boardFile()) && readFileSync(boardFile(), "utf8").includes(id), { what: "the board saved with the note" });

    const app = h.appPid();
    const [web] = h.helpers().web;
    assert.ok(web, "the page has a web process");
    process.kill(web, "SIGKILL");
    // WebKitWebDriver drops its session with the page's process; the application goes on.
    await until(() => h.driverLog.includes("the web view's process ended (it crashed); reloading the interface"), {
      what: "the application's note of the crash",
    });
    const fresh = await until(() => h.helpers().web.find((p) => p !== web), { what: "a new web process" });
    assert.equal(h.appPid(), app, "the same application runs");

    await s.quit().catch(() => {});
    s = await h.reattach();
    await boardShown(s, { what: "the reloaded page" });
    await until(async () => (await notes()).includes(id), { what: "the note on the reloaded board" });
    // The bridge answers the reloaded page.
    const board = await command(s, "state_load", { key: "board" });
    assert.ok(JSON.stringify(board).includes(id));
    assert.deepEqual(h.helpers().web, [fresh]);
    await screenshot(s, "webprocess-reloaded");
  });
});
