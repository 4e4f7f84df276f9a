// The page's web process ending under the real application: the application stays, reloads
// its page, and the board comes back with what it held.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { describe } from "node:test";
import { boardShown, command, needsUi, railButton, screenshot, suiteSession, until } from "../lib/harness.mjs";

describe("the web view's process", needsUi, () => {
  let s;
  const { h, test } = suiteSession("webprocess", { opened: (v) => (s = v) });
  const notes = () => s.executeScript("return [...document.querySelectorAll('.react-flow__node-note')].map((n) => n.dataset.id)");
  const boardFile = () => h.stateFile("board");

  test("a crashed web process leaves the application running and the page comes back with its board", async () => {
    await railButton(s, "Sticky note").click();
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
