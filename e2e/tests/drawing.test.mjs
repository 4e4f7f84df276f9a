// The drawing tools end to end, with real pointer gestures: two rectangles, an arrow between
// them and a freehand stroke; one rectangle moved and an ellipse deleted; everything drawn is
// there again after the application is closed and started with the same home folder.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { describe } from "node:test";
import { By, Key } from "selenium-webdriver";
import { boardShown, needsUi, railButton, screenshot, suiteSession, until } from "../lib/harness.mjs";

const READ_DRAWN = `
  const place = (el) => { const m = new DOMMatrix(getComputedStyle(el).transform); return { x: m.e, y: m.f }; };
  return [...document.querySelectorAll(".react-flow__node-shape, .react-flow__node-ink")].map((n) => {
    const r = n.getBoundingClientRect();
    const kind = n.querySelector(".cd-shape") ? [...n.querySelector(".cd-shape").classList].find((c) => c.startsWith("cd-shape-")).slice(9) : "ink";
    return { id: n.dataset.id, kind, paths: n.querySelectorAll(".cd-svg path:not(.cd-hit)").length,
      ...place(n), left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  });`;

describe("drawing tools", needsUi, () => {
  let s;
  let box;
  let deletedId;
  const { h, test } = suiteSession("drawing", { board: { what: "the window layout" }, opened: (v) => (s = v) });
  const layoutShown = () => boardShown(s, { what: "the window layout" });
  const drawn = () => s.executeScript(READ_DRAWN);
  const rail = (label) => railButton(s, label);
  const pickShape = async (label) => {
    await rail("Shapes").click();
    await s.findElement(By.css(`.cd-pop [aria-label="${label}"]`)).click();
  };
  /** A real pointer gesture: press at the first point, move through the rest, release. */
  const gesture = async (points) => {
    const at = (p) => ({ x: Math.round(box.left + p[0]), y: Math.round(box.top + p[1]), origin: "viewport" });
    let a = s.actions({ async: true }).move(at(points[0])).press();
    for (const p of points.slice(1)) a = a.move({ ...at(p), duration: 30 });
    await a.release().perform();
  };
  const boardFile = () => h.stateFile("board");

  test("draws two rectangles, an arrow between them and a freehand stroke", async () => {
    box = await s.executeScript("const r = document.querySelector('.board-canvas').getBoundingClientRect(); return { left: r.left, top: r.top };");

    await pickShape("Rectangle");
    await gesture([[320, 120], [400, 160], [500, 220]]);
    await until(async () => (await drawn()).length === 1, { what: "the first rectangle" });
    await pickShape("Rectangle");
    await gesture([[720, 120], [800, 160], [900, 220]]);
    await until(async () => (await drawn()).length === 2, { what: "the second rectangle" });
    await pickShape("Arrow");
    await gesture([[510, 170], [600, 172], [710, 170]]);
    await until(async () => (await drawn()).some((d) => d.kind === "arrow"), { what: "the arrow" });
    await pickShape("Ellipse");
    await gesture([[960, 420], [1010, 450], [1060, 480]]);
    await until(async () => (await drawn()).some((d) => d.kind === "ellipse"), { what: "the ellipse" });
    await rail("Pen").click();
    await gesture([[600, 320], [630, 340], [670, 330], [710, 360], [760, 340], [800, 380]]);
    await until(async () => (await drawn()).some((d) => d.kind === "ink"), { what: "the pen stroke" });
    await s.actions({ async: true }).sendKeys(Key.ESCAPE).perform();
    await until(() => s.executeScript("return document.querySelector('.tool-rail [aria-label=\"Select (Esc)\"]').classList.contains('cd-active')"), {
      what: "the select tool after Escape",
    });

    const all = await drawn();
    assert.deepEqual(all.map((d) => d.kind).sort(), ["arrow", "ellipse", "ink", "rect", "rect"]);
    const arrow = all.find((d) => d.kind === "arrow");
    const [r1, r2] = all.filter((d) => d.kind === "rect").sort((a, b) => a.left - b.left);
    assert.ok(arrow.left < r1.right && arrow.right > r2.left, "the arrow spans the gap between the rectangles");
    assert.ok(arrow.paths >= 2, "the arrow has its head");
    await screenshot(s, "drawing-drawn");
  });

  test("moves one rectangle and deletes the ellipse", async () => {
    const before = await drawn();
    const r2 = before.filter((d) => d.kind === "rect").sort((a, b) => a.left - b.left)[1];
    const ellipse = before.find((d) => d.kind === "ellipse");
    const mid = (d) => [d.left - box.left + (d.right - d.left) / 2, d.top - box.top + (d.bottom - d.top) / 2];
    const [mx, my] = mid(r2);
    await gesture([[mx, my], [mx + 5, my + 10], [mx + 20, my + 40], [mx + 30, my + 60], [mx + 40, my + 80]]);
    await until(async () => (await drawn()).find((d) => d.id === r2.id).y > r2.y + 40, { what: "the rectangle to move" });

    const [ex, ey] = mid(ellipse);
    await gesture([[ex, ey]]);
    await s.actions({ async: true }).sendKeys(Key.DELETE).perform();
    await until(async () => !(await drawn()).some((d) => d.id === ellipse.id), { what: "the ellipse to go" });
    deletedId = ellipse.id;
  });

  test("everything drawn is still there after a restart", async () => {
    const kept = (await drawn()).map(({ id, kind, x, y }) => ({ id, kind, x: Math.round(x), y: Math.round(y) }));
    assert.equal(kept.length, 4);
    await until(() => existsSync(boardFile()) && ((t) => kept.every((d) => t.includes(d.id)) && !t.includes(deletedId))(readFileSync(boardFile(), "utf8")), {
      what: "the board to be saved with the drawing",
    });
    await s.quit();
    s = null;

    s = await h.open();
    await layoutShown();
    await until(async () => (await drawn()).length === 4, { what: "the drawing after the restart" });
    const again = (await drawn()).map(({ id, kind, x, y }) => ({ id, kind, x: Math.round(x), y: Math.round(y) }));
    const byId = (l) => [...l].sort((a, b) => a.id.localeCompare(b.id));
    assert.deepEqual(byId(again), byId(kept));
    await screenshot(s, "drawing-after-restart");
  });
});
