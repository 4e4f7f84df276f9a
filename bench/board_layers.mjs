// Board layers benchmark (not a test): in the application's web view, with the interface
// hidden, what a frame costs when a board-sized layer (10 × 10 cards of 800 × 600) moves
// under one transform, in the ways the engine can be given it:
//  - scaled: laid out at full size and shrunk by the transform (what the canvas does), plain,
//    with `will-change: transform`, as a 3D transform, with an iframe in every seventh card;
//  - layout: laid out at the shown size, only moved by the transform;
//  - csszoom: laid out at the shown size through CSS `zoom` on a wrapper;
// each with or without a scroll area in every card. Beside them, in the same run, the
// engine's floor (a plain element and a frame counter). The engine rasterises a layer at its
// own size whatever the transform above it, so a scaled layer at a small zoom hands the
// compositor many times the texture it shows.
//   node bench/board_layers.mjs [frames] [variants,comma-separated]
//   LAYERS_ZOOMS=0.15,1 (zoom levels) LAYERS_ROUNDS=2 (rounds)
import { loadavg } from "node:os";
import { boardShown, Harness } from "../e2e/lib/harness.mjs";
import { pageRunner } from "./lib/page.mjs";

const frames = Math.max(10, Number(process.argv[2] || 60));
const only = process.argv[3] ? process.argv[3].split(",") : null;

const h = await new Harness().start({ engineDefaults: true });
const s = await h.open();
await s.manage().setTimeouts({ script: 30 * 60_000 });
const page = pageRunner(s);

const TOOLS = `
const P = (window.__probe = {});
P.settle = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 200))));
// A board of cols × rows cards of w × h, each with a title, some text and a scroll area.
P.cards = (k, opts) => {
  const cols = 10, rows = 10, W = 800 * k, H = 600 * k;
  let html = "";
  for (let r = 0; r < rows; r++) for (let c = 0; c < cols; c++) {
    const scroller = opts.scroll ? '<div style="position:absolute;left:' + 10*k + 'px;right:' + 10*k + 'px;bottom:' + 10*k + 'px;height:' + 200*k + 'px;overflow:auto;background:#2a2522"><div style="height:' + 800*k + 'px;font-size:' + 14*k + 'px">scroll me ' + (r*cols+c) + '</div></div>' : "";
    const frame = opts.iframe && (r * cols + c) % 7 === 1 ? '<iframe src="about:blank" style="position:absolute;left:' + 10*k + 'px;top:' + 60*k + 'px;width:' + 300*k + 'px;height:' + 200*k + 'px;border:0;background:#fff"></iframe>' : "";
    html += '<div style="position:absolute;left:' + (c * W + 40*k) + 'px;top:' + (r * H + 40*k) + 'px;width:' + (W - 80*k) + 'px;height:' + (H - 80*k) + 'px;background:#221e1b;border:' + Math.max(1, 2*k) + 'px solid #3a332e;border-radius:' + 8*k + 'px;color:#e8e0d8;font:' + 16*k + 'px sans-serif;overflow:hidden">' +
      '<div style="padding:' + 10*k + 'px;font-weight:600;border-bottom:1px solid #3a332e">Card ' + (r*cols+c) + '</div>' +
      '<div style="padding:' + 10*k + 'px">' + "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore. ".repeat(4) + '</div>' + scroller + frame + '</div>';
  }
  return { html, w: cols * W, h: rows * H };
};
// Builds a variant: the stage (fixed, full window) and the layer that a view moves.
P.build = (v, zoom) => {
  P.teardown();
  document.getElementById("root").style.display = "none";
  const stage = document.createElement("div");
  stage.style.cssText = "position:fixed;inset:0;overflow:hidden;background:#14110f";
  const layer = document.createElement("div");
  layer.style.cssText = "position:absolute;left:0;top:0;transform-origin:0 0;";
  if (v.willChange) layer.style.willChange = "transform";
  const k = v.layout ? zoom : 1;
  const board = P.cards(k, v);
  let inner = layer;
  if (v.cssZoom) {
    inner = document.createElement("div");
    inner.style.cssText = "position:absolute;left:0;top:0;zoom:" + zoom;
    layer.appendChild(inner);
  }
  inner.innerHTML = board.html;
  stage.appendChild(layer);
  document.body.appendChild(stage);
  P.stage = stage; P.layer = layer; P.v = v; P.zoom = zoom; P.x = 100; P.y = 100;
  P.place();
};
P.place = () => {
  const shownScale = P.v.layout || P.v.cssZoom ? 1 : P.zoom;
  const t = P.v.t3d ? "translate3d(" + P.x + "px," + P.y + "px,0) scale3d(" + shownScale + "," + shownScale + ",1)" : "translate(" + P.x + "px," + P.y + "px) scale(" + shownScale + ")";
  P.layer.style.transform = t;
};
P.teardown = () => {
  if (P.stage) P.stage.remove();
  P.stage = null;
  document.getElementById("root").style.display = "";
};
P.run = (mode, n) => new Promise((resolve) => {
  const gaps = [];
  let last = null, i = 0;
  const step = (t) => {
    if (last !== null) gaps.push(t - last);
    last = t;
    if (i >= n) { resolve(gaps); return; }
    const sign = Math.floor(i / 10) % 2 === 0 ? 1 : -1;
    if (P.stage) {
      if (mode === "pan") { P.x += sign * 6.5; P.y += sign * 4.5; }
      else { P.zoomStep(sign); }
      P.place();
    }
    i++;
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
});
P.zoomStep = (sign) => {
  // Only a scaled layer zooms by its transform; a layer laid out at one size is moved instead.
  if (P.v.layout || P.v.cssZoom) { P.x += sign * 3; return; }
  P.zoom *= Math.exp(-sign * 0.02);
};
P.floor = async (mode, n) => {
  P.teardown();
  const root = document.getElementById("root");
  const plain = document.createElement("div");
  plain.style.cssText = "position:fixed;inset:0;background:#14110f";
  root.style.display = "none";
  document.body.appendChild(plain);
  await P.settle();
  try { return await P.run(mode, n); } finally { plain.remove(); root.style.display = ""; }
};
return true;`;

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const line = (g) => `p50 ${pct(g, 50).toFixed(1)} p90 ${pct(g, 90).toFixed(1)} max ${Math.max(...g).toFixed(1)}`;

const VARIANTS = {
  "scaled": {},
  "scaled-wc": { willChange: true },
  "scaled-scroll": { scroll: true },
  "scaled-iframe": { iframe: true },
  "scaled-wc-scroll": { willChange: true, scroll: true },
  "scaled-3d": { t3d: true },
  "scaled-3d-scroll": { t3d: true, scroll: true },
  "layout-wc": { layout: true, willChange: true },
  "layout-wc-scroll": { layout: true, willChange: true, scroll: true },
  "layout-scroll": { layout: true, scroll: true },
  "csszoom-wc": { cssZoom: true, willChange: true },
  "csszoom-wc-scroll": { cssZoom: true, willChange: true, scroll: true },
  "csszoom-scroll": { cssZoom: true, scroll: true },
};

try {
  await boardShown(s);
  await page(TOOLS);
  console.log(`load ${loadavg()[0].toFixed(1)}, ${frames} frames`);
  for (const mode of ["pan", "zoom"]) console.log(`floor ${mode}: ${line(await page("return window.__probe.floor(args[0], args[1]);", mode, frames))}`);
  for (let rep = 0; rep < Number(process.env.LAYERS_ROUNDS || 1); rep++) for (const zoom of (process.env.LAYERS_ZOOMS || "0.15,0.4,1").split(",").map(Number)) {
    for (const [name, v] of Object.entries(VARIANTS)) {
      if (only && !only.includes(name)) continue;
      await page("window.__probe.build(args[0], args[1]); return window.__probe.settle();", v, zoom);
      const out = [];
      for (const mode of ["pan", "zoom"]) {
        await page("window.__probe.build(args[0], args[1]); return window.__probe.settle();", v, zoom);
        out.push(`${mode} ${line(await page("return window.__probe.run(args[0], args[1]);", mode, frames))}`);
      }
      console.log(`@${zoom} ${name.padEnd(20)} ${out.join(" | ")}   (load ${loadavg()[0].toFixed(1)})`);
    }
  }
  for (const mode of ["pan", "zoom"]) console.log(`floor ${mode}: ${line(await page("return window.__probe.floor(args[0], args[1]);", mode, frames))}`);
} finally {
  await s.quit().catch(() => {});
  await h.stop();
}
