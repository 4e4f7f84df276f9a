// The canvas and its chrome end to end: cards added from the left rail, a view kept per
// workspace, a card resized from the grips the pointer brings, the new-console
// dialog from its shortcut, the board's own zoom, and screenshots
// of an empty board and of a board with cards, in the real application under Xvfb.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { By, Key } from "selenium-webdriver";
import { addCard, chooseCli, needsUi, openConsoleDialog, railButton, screenshot, suiteSession, until } from "../lib/harness.mjs";

// The viewport and the cards as the page shows them: React Flow writes the viewport as the
// transform of .react-flow__viewport and each card's flow position as its own transform.
const READ_BOARD = `
  const place = (el) => { if (!el) return null; const m = new DOMMatrix(getComputedStyle(el).transform);
    return { x: m.e, y: m.f, zoom: m.a }; };
  const canvas = document.querySelector(".board-canvas");
  const box = canvas ? canvas.getBoundingClientRect() : null;
  const viewport = place(document.querySelector(".react-flow__viewport"));
  const cards = [...document.querySelectorAll(".react-flow__node")].map((n) => {
    const r = n.getBoundingClientRect();
    const p = place(n);
    return { id: n.dataset.id, type: [...n.classList].find((c) => c.startsWith("react-flow__node-"))?.slice(17),
      x: p.x, y: p.y, cx: r.left + r.width / 2, cy: r.top + r.height / 2 };
  });
  return { viewport, cards, centre: box && { x: box.left + box.width / 2, y: box.top + box.height / 2 },
    empty: !!document.querySelector(".eb-panel"), dialog: !!document.querySelector(".modal.new-console"),
    tabs: [...document.querySelectorAll(".ws-tab")].map((t) => ({ name: t.querySelector(".ws-tab-name")?.textContent, active: t.classList.contains("active") })),
    live: document.querySelector(".live-pill")?.textContent };`;

describe("canvas and window chrome", needsUi, () => {
  let s;
  // The welcome has been completed, so an empty board shows its panel.
  const { test } = suiteSession("canvas", { board: { also: ".eb-panel", what: "the empty board" }, opened: (v) => (s = v) });

  const board = () => s.executeScript(READ_BOARD);
  const rail = (label) => railButton(s, label);
  const near = (a, b) => Math.abs(a.x - b.x) < 1 && Math.abs(a.y - b.y) < 1 && Math.abs(a.zoom - b.zoom) < 1e-3;
  // Waits for the view to reach a value (restores are immediate, centring is animated).
  const viewReaches = (want, what) => until(async () => near((await board()).viewport, want), { what: `${what}: ${JSON.stringify(want)}` });
  // Zooms with Control and the wheel over the pane, which applies at once (no animation).
  const wheelZoom = async (deltaY) => {
    const before = (await board()).viewport;
    await s.executeScript(
      `const pane = document.querySelector(".react-flow__pane");
       const r = pane.getBoundingClientRect();
       pane.dispatchEvent(new WheelEvent("wheel", { ctrlKey: true, deltaY: arguments[0], clientX: r.left + r.width / 3,
         clientY: r.top + r.height / 3, bubbles: true, cancelable: true }));`,
      deltaY,
    );
    return until(async () => {
      const v = (await board()).viewport;
      return near(v, before) ? null : v;
    }, { what: "the zoom" });
  };

  test("an empty board shows its panel", async () => {
    const b = await board();
    assert.equal(b.empty, true);
    assert.deepEqual(b.cards, []);
    assert.equal(await s.findElement(By.css(".eb-title")).getText(), "This board is empty");
    assert.equal(await s.findElement(By.css(".eb-action .eb-action__hint.mono")).getText(), "Ctrl+T");
    await screenshot(s, "canvas-empty-board");
  });

  test("a card added from the left rail where one already stands lands shifted and the view centres on it", async () => {
    await addCard(s, "Sticky note");
    await until(async () => (await board()).cards.length === 1, { what: "the first note" });
    await rail("Sticky note").click();
    await until(async () => (await board()).cards.length === 2, { what: "the second note" });
    const { cards } = await board();
    const [first, second] = cards;
    assert.ok(second.x > first.x, `shifted right: ${JSON.stringify(cards)}`);
    // The view comes to rest centred on where the second card landed, not where it was asked for.
    await until(
      async () => {
        const b = await board();
        const card = b.cards.find((c) => c.id === second.id);
        return Math.abs(card.cx - b.centre.x) < 2 && Math.abs(card.cy - b.centre.y) < 2;
      },
      { what: "the view centred on the second note" },
    );
    assert.equal((await board()).empty, false);
  });

  test("a card's resize grips come with the pointer, and its corner grip resizes it", async () => {
    // The second note, which the view was centred on.
    const id = (await board()).cards.at(-1).id;
    const card = await s.findElement(By.css(`.react-flow__node[data-id="${id}"]`));
    const grips = (sel) => s.executeScript(`return document.querySelectorAll(arguments[0]).length`, sel);
    // No card carries grips before the pointer has been over one; then only that card does.
    assert.equal(await grips(".react-flow__resize-control"), 0);
    await s.actions({ async: true }).move({ origin: card }).perform();
    await until(async () => (await grips(`.react-flow__node[data-id="${id}"] .react-flow__resize-control`)) === 8, { what: "the note's grips" });
    assert.equal(await grips(".react-flow__resize-control"), 8);
    const before = await card.getRect();
    const corner = await s.findElement(By.css(`.react-flow__node[data-id="${id}"] .react-flow__resize-control.handle.bottom.right`));
    await s.actions({ async: true }).move({ origin: corner }).press().move({ origin: "pointer", x: 30, y: 20 }).move({ origin: "pointer", x: 30, y: 20 }).release().perform();
    await until(async () => {
      const r = await card.getRect();
      return r.width > before.width + 40 && r.height > before.height + 25;
    }, { what: `the note resized from ${JSON.stringify(before)}` });
  });

  test("switching workspaces restores each one's view", async () => {
    const first = await wheelZoom(60);
    await s.findElement(By.css(".ws-add")).click();
    await until(async () => (await board()).tabs.length === 2 && (await board()).tabs[1].active, { what: "the second workspace" });
    const second = await wheelZoom(-40);
    assert.ok(second.zoom > first.zoom + 0.05, `the second view differs: ${first.zoom} / ${second.zoom}`);

    const tabs = await s.findElements(By.css(".ws-tab"));
    for (const [tab, want, what] of [
      [0, first, "the first workspace's view"],
      [1, second, "the second workspace's view"],
      [0, first, "the first workspace's view again"],
    ]) {
      await tabs[tab].click();
      await viewReaches(want, what);
    }
    assert.equal((await board()).cards.length, 2);
  });

  test("the new-console dialog opens from its shortcut and closes on Escape", async () => {
    await openConsoleDialog(s);
    assert.equal(await s.findElement(By.css(".modal-title")).getText(), "New console");
    // The name field has the focus; Escape closes from inside it.
    assert.equal(await s.executeScript("return document.activeElement === document.querySelector('.modal input')"), true);
    await s.actions({ async: true }).sendKeys(Key.ESCAPE).perform();
    await until(async () => !(await board()).dialog, { what: "the dialog to close" });
  });

  test("Control with the wheel zooms the board, not the page", async () => {
    const before = (await board()).viewport;
    const prevented = await s.executeScript(`
      const card = document.querySelector(".react-flow__node");
      const r = card.getBoundingClientRect();
      const e = new WheelEvent("wheel", { ctrlKey: true, deltaY: -30, clientX: r.left + 10, clientY: r.top + 10, bubbles: true, cancelable: true });
      card.dispatchEvent(e);
      return [e.defaultPrevented, window.visualViewport ? window.visualViewport.scale : 1];`);
    assert.deepEqual(prevented, [true, 1]);
    await until(async () => (await board()).viewport.zoom > before.zoom, { what: "the board to zoom in" });
  });

  test("a touchpad pinch handed over by the window zooms the board, not the page", async () => {
    const before = (await board()).viewport;
    // What the window layer calls for a pinch that spreads the fingers by 20 %.
    await s.executeScript(`
      const card = document.querySelector(".react-flow__node");
      const r = card.getBoundingClientRect();
      window.__CORVESSA_PINCH__(-100 * Math.log(1.2), r.left + 10, r.top + 10);`);
    await until(async () => (await board()).viewport.zoom > before.zoom, { what: "the board to zoom in" });
    assert.equal(await s.executeScript("return window.visualViewport ? window.visualViewport.scale : 1"), 1);
  });

  test("a board with cards", async () => {
    for (const kind of ["Kanban", "Markdown", "Checklist"]) await addCard(s, kind);
    await openConsoleDialog(s);
    await chooseCli(s, "Shell");
    await s.findElement(By.css(".modal-foot .pill-btn.primary")).click();
    await until(async () => {
      const b = await board();
      return !b.dialog && b.cards.some((c) => c.type === "terminal");
    }, { what: "the console's card" });
    const unfitted = (await board()).viewport;
    await rail("Fit view").click();
    // The fit is animated; the screenshot waits for the view to come to rest.
    let last = unfitted;
    const t0 = Date.now();
    await until(async () => {
      const v = (await board()).viewport;
      const still = near(v, last) && (!near(v, unfitted) || Date.now() - t0 > 3000);
      last = v;
      return still;
    }, { interval: 200, what: "the fitted view" });
    const b = await board();
    assert.deepEqual(b.cards.map((c) => c.type).sort(), ["checklist", "kanban", "markdown", "note", "note", "terminal"]);
    assert.equal(b.live, "1 live");
    // The minimap, whose box is fixed so that its redraws stay within it, shows its whole
    // picture and a shape for every card.
    const minimap = await s.executeScript(`
      const panel = document.querySelector(".board-minimap");
      const svg = panel.querySelector("svg").getBoundingClientRect();
      return { inner: [panel.clientWidth, panel.clientHeight], svg: [svg.width, svg.height],
        shapes: panel.querySelectorAll(".react-flow__minimap-node").length };`);
    assert.deepEqual(minimap, { inner: [200, 150], svg: [200, 150], shapes: b.cards.length });
    await screenshot(s, "canvas-board-with-cards");
  });
});
