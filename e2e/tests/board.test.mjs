// The board across a restart of the real application: it boots through the splash into the
// window layout, and a card added to the board is still there after the application is
// closed and started again.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { describe } from "node:test";
import { boardShown, commandResult, needsUi, railButton, suiteSession, until } from "../lib/harness.mjs";

describe("the board across restarts", needsUi, () => {
  let s;
  // The application starts in the tests: the first one looks at its start.
  const { h, test } = suiteSession("board", { open: false });

  const layoutShown = () => boardShown(s, { what: "the window layout" });
  const notes = () =>
    s.executeScript(
      "return [...document.querySelectorAll('.react-flow__node-note')].map((n) => n.dataset.id)",
    );
  const boardFile = () => h.stateFile("board");

  test("boots through the splash into the layout", async () => {
    s = await h.open();
    await layoutShown();
    const start = await commandResult(s, "plugin:automation|startup");
    assert.equal(start.ok, true);
    assert.match(start.value.firstRenderClass, /\bsplash\b/, "the first thing shown is the splash");
  });

  test("a note added to the board is still there after a restart", async () => {
    await railButton(s, "Sticky note").click();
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
    await railButton(s, "Sticky note").click();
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
