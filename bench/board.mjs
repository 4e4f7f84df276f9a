// Board benchmark (not a test), in the real application under Xvfb: how smoothly the board
// pans and zooms with 100 studio cards and 20 shell consoles on it.
//
// The cards are added as a user adds them: the consoles through the new-console dialog (the
// board's own grid around the middle of the view), the studio cards through their left-rail
// buttons (each at the middle of the view), the view moved by the wheel between two of them.
// Then, at three zoom levels, one synthetic wheel event per frame: trackpad-like scrolls
// (pan) and Ctrl+wheel steps (zoom) around the middle of the board; the gaps between frames
// are recorded. Beside them, in the same run and the same web view:
//  - the same on an empty workspace;
//  - the engine's floor: the interface hidden, a plain full-window element getting the same
//    wheel events, and nothing but a frame counter.
// Each round measures all three, in an order that alternates; the figures are the medians of
// the rounds' p50/p90/max with their ranges, with the machine's load at each round.
//
//   node bench/board.mjs [rounds] [frames]
//   (needs `npm ci` in e2e/ and ui/, a built interface and a built application)
import { loadavg } from "node:os";
import { createRequire } from "node:module";
import path from "node:path";
import { boardShown, chord, Harness, root, until } from "../e2e/lib/harness.mjs";
import { pageRunner } from "./lib/page.mjs";

const { By, Key } = createRequire(path.join(root, "e2e", "package.json"))("selenium-webdriver");

const rounds = Math.max(1, Number(process.argv[2] || 3));
const frames = Math.max(10, Number(process.argv[3] || 60));

const CONSOLES = 20;
const STUDIO_CARDS = 100;
const STUDIO_KINDS = ["Sticky note", "Web preview", "Kanban", "Diagram", "Image", "Calendar", "Checklist"];
// Studio cards on a 10 × 10 grid of cells of this size (board units), the consoles to its left.
const CELL = { w: 800, h: 600 };
const GRID_COLS = 10;
const ZOOMS = [0.15, 0.4, 1];
// Where the view is centred while measuring: between the consoles and the cards.
const FOCUS = { x: -200, y: 3000 };

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const median = (xs) => pct(xs, 50);
const f1 = (x) => x.toFixed(1);

const h = await new Harness().start({ engineDefaults: true });
h.skipOnboarding();
const s = await h.open();
// A frame of a slow board may take seconds; a run of them longer than the harness's limit.
await s.manage().setTimeouts({ script: 30 * 60_000 });
const page = pageRunner(s);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// A long measurement runs in the page on its own; its result is fetched when it is there
// (one script waiting for seconds of slow frames is what the driver copes with worst).
async function inBackground(expr, ...args) {
  await page(`window.__bench.result = undefined; Promise.resolve(${expr}).then((v) => (window.__bench.result = { v }), (e) => (window.__bench.result = { e: String(e) })); return true;`, ...args);
  const r = await until(() => s.executeScript("return window.__bench.result"), { timeout: 30 * 60_000, interval: 500, what: "the measurement" });
  if (r.e) throw new Error(`in the page: ${r.e}`);
  return r.v;
}

// In the page: the view as the canvas shows it, wheel events on the canvas's pane, and a
// recorder of frame gaps that sends one wheel event per frame.
const PAGE_TOOLS = `
  const B = (window.__bench = {});
  B.pane = () => document.querySelector(".react-flow__pane");
  B.view = () => {
    const m = new DOMMatrix(getComputedStyle(document.querySelector(".react-flow__viewport")).transform);
    const r = B.pane().getBoundingClientRect();
    return { x: m.e, y: m.f, zoom: m.a, w: r.width, h: r.height, left: r.left, top: r.top };
  };
  B.wheel = (target, init) => {
    const r = target.getBoundingClientRect();
    target.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, composed: true, deltaMode: 0,
      clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, ...init }));
  };
  B.settle = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50))));
  // Pans with trackpad-like scrolls until the middle of the view is at (x, y) on the board.
  B.centerOn = async (x, y) => {
    for (let i = 0; i < 12; i++) {
      const v = B.view();
      const dx = (v.w / 2 - v.x) / v.zoom - x, dy = (v.h / 2 - v.y) / v.zoom - y;
      if (Math.abs(dx) * v.zoom < 2 && Math.abs(dy) * v.zoom < 2) return true;
      // Fractional deltas: a scroll, which the canvas pans by (the view moves by
      // rate × delta, the rate learnt on the way).
      const rate = B.panRate || -1;
      const D = { x: (dx * v.zoom) / rate + 0.25, y: (dy * v.zoom) / rate + 0.25 };
      B.wheel(B.pane(), { deltaX: D.x, deltaY: D.y });
      await B.settle();
      const w = B.view();
      const big = Math.abs(D.x) > Math.abs(D.y) ? "x" : "y";
      if (Math.abs(D[big]) > 20 && Math.abs(w[big] - v[big]) > 5) B.panRate = (w[big] - v[big]) / D[big];
    }
    return false;
  };
  // One pinch step to the zoom, around the middle of the view.
  B.zoomTo = async (zoom) => {
    for (let i = 0; i < 3; i++) {
      const v = B.view();
      if (Math.abs(v.zoom - zoom) < 1e-3) return true;
      B.wheel(B.pane(), { ctrlKey: true, deltaY: -Math.log(zoom / v.zoom) / 0.01 });
      await B.settle();
    }
    return false;
  };
  // n frames, one wheel event each, on the target; answers the gaps between frames.
  // Beside each gap, the page's own part of the frame: from the frame's callback until a
  // message posted there is handled, which is after the engine's rendering update of that
  // frame on the page's thread (style, layout, paint, the layer tree handed to the
  // compositor); the rest of the gap is the compositor drawing and the wait for the next frame.
  B.run = (mode, n, target) => new Promise((resolve) => {
    const gaps = [];
    const mains = (B.mains = []);
    const channel = new MessageChannel();
    let posted = 0;
    channel.port1.onmessage = () => mains.push(performance.now() - posted);
    let last = null, i = 0;
    const step = (t) => {
      if (last !== null) gaps.push(t - last);
      last = t;
      if (i >= n) { resolve(gaps); return; }
      // Back and forth, so that the view stays about where it was.
      const sign = Math.floor(i / 10) % 2 === 0 ? 1 : -1;
      posted = performance.now();
      channel.port2.postMessage(0);
      if (mode === "zoom") B.wheel(target, { ctrlKey: true, deltaY: sign * 2 });
      else B.wheel(target, { deltaX: sign * 6.5, deltaY: sign * 4.5 });
      i++;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
  // The engine's floor: the interface hidden, a plain element getting the same wheel events.
  B.floor = async (mode, n) => {
    const root = document.getElementById("root");
    const plain = document.createElement("div");
    plain.style.cssText = "position:fixed;inset:0;background:#14110f";
    root.style.display = "none";
    document.body.appendChild(plain);
    await B.settle();
    try { return await B.run(mode, n, plain); } finally { plain.remove(); root.style.display = ""; await B.settle(); }
  };
  return true;`;

const consoleCount = () => s.executeScript(`return document.querySelectorAll(".react-flow__node-terminal").length`);
const nodeCount = () => s.executeScript(`return document.querySelectorAll(".react-flow__node").length`);

async function launchShells(n) {
  const before = await consoleCount();
  await chord(s, Key.CONTROL, Key.SHIFT, "t");
  await until(() => s.executeScript("return !!document.querySelector('.modal.new-console')"), { what: "the dialog" });
  await s.findElement(By.xpath("//button[contains(@class,'cli-chip')][contains(., 'Shell')]")).click();
  const count = await s.findElement(By.css(".count-field input"));
  await count.click();
  await count.sendKeys(Key.BACK_SPACE, Key.BACK_SPACE, String(n));
  await s.findElement(By.css(".modal-foot .pill-btn.primary")).click();
  await until(async () => (await consoleCount()) >= before + n, { what: `${n} more consoles` });
}

async function populate() {
  await page("return window.__bench.zoomTo(0.5);");
  // Two launches of ten, one above the other, left of the cards.
  for (const y of [1500, 4500]) {
    await page("return window.__bench.centerOn(args[0], args[1]);", -1700, y);
    await launchShells(CONSOLES / 2);
  }
  const rail = {};
  for (const label of STUDIO_KINDS) rail[label] = await s.findElement(By.css(`.tool-rail [aria-label="${label}"]`));
  for (let i = 0; i < STUDIO_CARDS; i++) {
    const col = i % GRID_COLS;
    const row = Math.floor(i / GRID_COLS);
    await page("return window.__bench.centerOn(args[0], args[1]);", col * CELL.w + CELL.w / 2, row * CELL.h + CELL.h / 2);
    const before = await nodeCount();
    await rail[STUDIO_KINDS[i % STUDIO_KINDS.length]].click();
    await until(async () => (await nodeCount()) > before, { what: "the new card" });
    // The rail centres the new card with a short animation.
    await sleep(350);
  }
  // Every console's prompt, so that none is still starting while measured.
  await until(
    () =>
      s.executeScript(
        `return [...document.querySelectorAll(".react-flow__node-terminal .xterm-rows")].every((r) => /[#$]\\s*$/m.test(r.innerText))`,
      ),
    { what: "every prompt" },
  );
}

const tabs = () => s.findElements(By.css(".ws-tab"));
async function showWorkspace(i) {
  await (await tabs())[i].click();
  await until(() => s.executeScript(`return document.querySelectorAll(".ws-tab")[${i}].classList.contains("active")`), { what: "the workspace" });
  await sleep(300);
}

// One board at every zoom level, both modes; answers { "pan@0.15": gaps, ... }.
async function measureBoard(focus) {
  const out = {};
  for (const z of ZOOMS) {
    await page("return window.__bench.zoomTo(args[0]);", z);
    await page("return window.__bench.centerOn(args[0], args[1]);", focus.x, focus.y);
    await page("return window.__bench.zoomTo(args[0]);", z);
    for (const mode of ["pan", "zoom"]) {
      await page("return window.__bench.settle();");
      out[`${mode}@${z}`] = await inBackground("window.__bench.run(args[0], args[1], window.__bench.pane())", mode, frames);
      out[`page:${mode}@${z}`] = await s.executeScript("return window.__bench.mains");
      // Back to the same place for the next mode.
      await page("return window.__bench.zoomTo(args[0]);", z);
      await page("return window.__bench.centerOn(args[0], args[1]);", focus.x, focus.y);
    }
  }
  return out;
}

async function measureFloor() {
  const out = {};
  for (const mode of ["pan", "zoom"]) out[mode] = await inBackground("window.__bench.floor(args[0], args[1])", mode, frames);
  return out;
}

const stats = (gaps) => ({ p50: median(gaps), p90: pct(gaps, 90), max: Math.max(...gaps) });

try {
  await boardShown(s);
  await page(PAGE_TOOLS);
  // The second workspace stays empty.
  await s.findElement(By.css(".ws-add")).click();
  await until(async () => (await tabs()).length === 2, { what: "the second workspace" });
  await showWorkspace(0);
  const t0 = Date.now();
  await populate();
  const shown = await s.executeScript(
    `return { consoles: document.querySelectorAll(".react-flow__node-terminal").length, cards: document.querySelectorAll(".react-flow__node").length }`,
  );
  process.stderr.write(`board: ${shown.consoles} consoles, ${shown.cards} cards in all, laid out in ${((Date.now() - t0) / 1000).toFixed(0)} s\n`);

  const results = []; // per round: { load, full, empty, floor }
  for (let r = 0; r < rounds; r++) {
    const load = loadavg()[0];
    const round = { load };
    const order = r % 2 === 0 ? ["full", "empty"] : ["empty", "full"];
    round.floor = await measureFloor();
    for (const which of order) {
      await showWorkspace(which === "full" ? 0 : 1);
      round[which] = await measureBoard(FOCUS);
    }
    results.push(round);
    const line = (g) => { const x = stats(g); return `${f1(x.p50)}/${f1(x.p90)}/${f1(x.max)}`; };
    process.stderr.write(
      `round ${r + 1}/${rounds} (load ${load.toFixed(1)}): floor pan ${line(round.floor.pan)}, zoom ${line(round.floor.zoom)}; ` +
        ZOOMS.map((z) => `@${z} full pan ${line(round.full[`pan@${z}`])} zoom ${line(round.full[`zoom@${z}`])}, empty pan ${line(round.empty[`pan@${z}`])} zoom ${line(round.empty[`zoom@${z}`])}`).join("; ") +
        "\n",
    );
  }

  // Medians over the rounds of each round's figure, with the range.
  const summary = (pick) => {
    const per = results.map((r) => stats(pick(r)));
    const fig = (k) => {
      const xs = per.map((p) => p[k]);
      return { med: median(xs), lo: Math.min(...xs), hi: Math.max(...xs) };
    };
    return { p50: fig("p50"), p90: fig("p90"), max: fig("max") };
  };
  const show = (x) => `${f1(x.med)} (${f1(x.lo)}–${f1(x.hi)})`;
  const row = (name, sm) => `  ${name.padEnd(30)} p50 ${show(sm.p50).padEnd(20)} p90 ${show(sm.p90).padEnd(20)} max ${show(sm.max)}`;
  const loads = results.map((r) => r.load.toFixed(1)).join(", ");
  console.log(`frame gaps in ms, ${frames} frames with one wheel event each, medians of ${rounds} rounds (range); load at each round: ${loads}`);
  console.log(`board: ${shown.consoles} shell consoles and ${shown.cards - shown.consoles} studio cards; empty: a new workspace`);
  let ok = true;
  for (const mode of ["pan", "zoom"]) {
    const floor = summary((r) => r.floor[mode]);
    console.log(row(`${mode}, engine floor`, floor));
    for (const z of ZOOMS) {
      const full = summary((r) => r.full[`${mode}@${z}`]);
      const empty = summary((r) => r.empty[`${mode}@${z}`]);
      const pagePart = (which) => f1(median(results.map((r) => median(r[which][`page:${mode}@${z}`]))));
      console.log(row(`${mode} at zoom ${z}, cards`, full) + `   page's part p50 ${pagePart("full")}`);
      console.log(row(`${mode} at zoom ${z}, empty`, empty) + `   page's part p50 ${pagePart("empty")}`);
      const ratio = full.p90.med / floor.p90.med;
      const hit = ratio <= 2;
      ok &&= hit;
      console.log(`  ${"".padEnd(30)} cards p90 ${ratio.toFixed(2)}× the floor's (target at most 2×) ${hit ? "met" : "NOT met"}; empty p90 ${(empty.p90.med / full.p90.med).toFixed(2)}× the cards' (target at most 1×)`);
    }
  }
  console.log(ok ? "every p90 within 2× the floor" : "some p90 above 2× the floor");
} finally {
  await s.quit().catch(() => {});
  await h.stop();
}
