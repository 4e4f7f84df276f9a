// The canvas and its chrome end to end: cards added from the left rail, a view kept per
// workspace, the new-console dialog from its shortcut, the board's own zoom, and screenshots
// of an empty board and of a board with cards, in the real application under Xvfb.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { By, Key } from "selenium-webdriver";
import { Harness, root, screenshot, until } from "../lib/harness.mjs";

const uiBuilt = existsSync(path.join(root, "ui", "dist", "index.html"));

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

describe("canvas and window chrome", { skip: !uiBuilt && "the interface is not built" }, () => {
  const h = new Harness();
  let s;

  before(async () => {
    await h.start();
    // The welcome has been completed, so an empty board shows its panel.
    const state = path.join(h.appDataDir(), "state");
    mkdirSync(state, { recursive: true });
    writeFileSync(path.join(state, "onboarding.json"), JSON.stringify({ tourDone: true, version: 1, welcomeDone: true }));
    s = await h.open();
    await until(() => s.executeScript("return !!document.querySelector('.board-canvas') && !!document.querySelector('.eb-panel')"), {
      what: "the empty board",
    });
  });

  after(async () => {
    if (s) await s.quit().catch(() => {});
    await h.stop();
  });

  const test = (name, fn) =>
    it(name, async () => {
      try {
        await fn();
      } catch (e) {
        const file = await screenshot(s, `canvas-${name}`);
        if (file) console.error(`screenshot: ${file}`);
        throw e;
      }
    });

  const board = () => s.executeScript(READ_BOARD);
  const rail = (label) => s.findElement(By.css(`.tool-rail [aria-label="${label}"]`));
  const chord = async (...keys) => {
    let a = s.actions({ async: true });
    for (const k of keys.slice(0, -1)) a = a.keyDown(k);
    a = a.sendKeys(keys.at(-1));
    for (const k of keys.slice(0, -1).reverse()) a = a.keyUp(k);
    await a.perform();
  };
  // The viewport once it has stopped moving (zoom and centring are animated).
  const settledViewport = async () => {
    let last = null;
    return until(
      async () => {
        const v = (await board()).viewport;
        const same = last && Math.abs(v.x - last.x) < 0.5 && Math.abs(v.y - last.y) < 0.5 && Math.abs(v.zoom - last.zoom) < 1e-4;
        last = v;
        return same ? v : null;
      },
      { interval: 250, what: "the view to settle" },
    );
  };
  const near = (a, b, what) => {
    assert.ok(Math.abs(a.x - b.x) < 1 && Math.abs(a.y - b.y) < 1 && Math.abs(a.zoom - b.zoom) < 1e-3, `${what}: ${JSON.stringify(a)} vs ${JSON.stringify(b)}`);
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
    await rail("Sticky note").click();
    await until(async () => (await board()).cards.length === 1, { what: "the first note" });
    await settledViewport();
    await rail("Sticky note").click();
    await until(async () => (await board()).cards.length === 2, { what: "the second note" });
    await settledViewport();
    const { cards, centre, empty } = await board();
    const [first, second] = cards;
    assert.equal(empty, false);
    assert.ok(second.x > first.x, `shifted right: ${JSON.stringify(cards)}`);
    // The view is centred on where the second card landed, not where it was asked for.
    assert.ok(Math.abs(second.cx - centre.x) < 2 && Math.abs(second.cy - centre.y) < 2, `centred: ${JSON.stringify({ second, centre })}`);
  });

  test("switching workspaces restores each one's view", async () => {
    await chord(Key.CONTROL, "-");
    const first = await settledViewport();
    await s.findElement(By.css(".ws-add")).click();
    await until(async () => (await board()).tabs.length === 2 && (await board()).tabs[1].active, { what: "the second workspace" });
    await chord(Key.CONTROL, "-");
    await chord(Key.CONTROL, "-");
    const second = await settledViewport();
    assert.ok(second.zoom < first.zoom - 0.05, `the second view differs: ${first.zoom} / ${second.zoom}`);

    const tabs = await s.findElements(By.css(".ws-tab"));
    await tabs[0].click();
    await until(async () => (await board()).cards.length === 2, { what: "the first workspace's cards" });
    near(await settledViewport(), first, "first workspace");
    await tabs[1].click();
    await until(async () => (await board()).cards.length === 0, { what: "the second workspace" });
    near(await settledViewport(), second, "second workspace");
    await tabs[0].click();
    await until(async () => (await board()).cards.length === 2, { what: "back to the first workspace" });
    near(await settledViewport(), first, "first workspace again");
  });

  test("the new-console dialog opens from its shortcut and closes on Escape", async () => {
    await chord(Key.CONTROL, Key.SHIFT, "t");
    await until(async () => (await board()).dialog, { what: "the dialog" });
    assert.equal(await s.findElement(By.css(".modal-title")).getText(), "New console");
    // The name field has the focus; Escape closes from inside it.
    assert.equal(await s.executeScript("return document.activeElement === document.querySelector('.modal input')"), true);
    await s.actions({ async: true }).sendKeys(Key.ESCAPE).perform();
    await until(async () => !(await board()).dialog, { what: "the dialog to close" });
  });

  test("Control with the wheel zooms the board, not the page", async () => {
    const before = await settledViewport();
    const prevented = await s.executeScript(`
      const card = document.querySelector(".react-flow__node");
      const r = card.getBoundingClientRect();
      const e = new WheelEvent("wheel", { ctrlKey: true, deltaY: -30, clientX: r.left + 10, clientY: r.top + 10, bubbles: true, cancelable: true });
      card.dispatchEvent(e);
      return [e.defaultPrevented, window.visualViewport ? window.visualViewport.scale : 1];`);
    assert.deepEqual(prevented, [true, 1]);
    const after = await settledViewport();
    assert.ok(after.zoom > before.zoom, `zoomed in: ${before.zoom} -> ${after.zoom}`);
  });

  test("a board with cards", async () => {
    for (const kind of ["Kanban", "Markdown", "Checklist"]) await rail(kind).click();
    await chord(Key.CONTROL, Key.SHIFT, "t");
    await until(async () => (await board()).dialog, { what: "the dialog" });
    await s.findElement(By.xpath("//button[contains(@class,'cli-chip')][contains(., 'Shell')]")).click();
    await s.findElement(By.css(".modal-foot .pill-btn.primary")).click();
    await until(async () => {
      const b = await board();
      return !b.dialog && b.cards.some((c) => c.type === "terminal");
    }, { what: "the console's card" });
    await rail("Fit view").click();
    await settledViewport();
    const b = await board();
    assert.deepEqual(b.cards.map((c) => c.type).sort(), ["checklist", "kanban", "markdown", "note", "note", "terminal"]);
    assert.equal(b.live, "1 live");
    await screenshot(s, "canvas-board-with-cards");
  });
});
