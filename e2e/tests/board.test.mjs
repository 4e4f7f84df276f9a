// The board across a restart of the real application: it boots through the splash into the
// window layout, and a card added to the board is still there after the application is
// closed and started again.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { boardShown, commandResult, Harness, root, testWithScreenshot, until } from "../lib/harness.mjs";

const uiBuilt = existsSync(path.join(root, "ui", "dist", "index.html"));

describe("the board across restarts", { skip: !uiBuilt && "the interface is not built" }, () => {
  const h = new Harness();
  let s;

  before(async () => {
    await h.start();
    h.skipOnboarding();
  });

  after(async () => {
    if (s) await s.quit().catch(() => {});
    await h.stop();
  });

  const test = testWithScreenshot(it, "board", () => s);

  const layoutShown = () => boardShown(s, { what: "the window layout" });
  const notes = () =>
    s.executeScript(
      "return [...document.querySelectorAll('.react-flow__node-note')].map((n) => n.dataset.id)",
    );
  const boardFile = () => path.join(h.appDataDir(), "state", "board.json");

  test("boots through the splash into the layout", async () => {
    s = await h.open();
    await layoutShown();
    const start = await commandResult(s, "plugin:automation|startup");
    assert.equal(start.ok, true);
    assert.match(start.value.firstRenderClass, /\bsplash\b/, "the first thing shown is the splash");
  });

  test("a note added to the board is still there after a restart", async () => {
    await s.findElement(By.css('.tool-rail [aria-label="Sticky note"]')).click();
    await until(async () => (await notes()).length === 1, { what: "the note card" });
    const [id] = await notes();
    // The board is saved shortly after the change.
    await until(() => existsSync(boardFile()) && readFileSync(boardFile(), "utf8").includes(id), {
      what: "the board to be saved with the note",
    });
    await s.quit();
    s = null;

    s = await h.open();
    await layoutShown();
    await until(async () => (await notes()).includes(id), { what: "the note after the restart" });
  });

  test("a change made just before the application is ended is kept", async () => {
    const before = await notes();
    await s.findElement(By.css('.tool-rail [aria-label="Sticky note"]')).click();
    await until(async () => (await notes()).length === before.length + 1, { what: "the second note" });
    const id = (await notes()).find((n) => !before.includes(n));
    // Ended at once, well inside the board's save delay.
    await h.terminateApp();
    await s.quit().catch(() => {});
    s = null;
    assert.ok(readFileSync(boardFile(), "utf8").includes(id), "the closing window saved the board first");

    s = await h.open();
    await layoutShown();
    await until(async () => (await notes()).includes(id), { what: "the note after the restart" });
  });
});
