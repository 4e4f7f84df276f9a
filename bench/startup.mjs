// Start-up benchmark (not a test), in the real application under Xvfb, over repeated
// launches. Each round launches the application and the bare web view beside it
// (bench_webview_first_frame: the same engine showing a small page, built with
// -DCORVESSA_BUILD_BENCH=ON), both timed from their process's start:
//   - the application's first paint (the splash of the HTML page), its first render into
//     #root, and the moment the board first answers input (the first task the page runs
//     within 50 ms of being posted, from the frame after the board is in the page);
//   - the bare web view's first paint;
//   - where the time went: a timeline of the native side's moments, each asset the page asked
//     for (asked and answered natively, received by the page), the page's navigation, paint
//     and mark entries, as medians over the runs, all counted from the process's start.
// Targets: first paint at most the bare view's + 50 ms; the board answering input at most
// the bare view's + 250 ms.
//
//   node bench/startup.mjs [runs]      (needs `npm ci` in e2e/ and a built application)
//   STARTUP_PROBE=1 node bench/startup.mjs   also prints, per run, the frames and the gaps in
//                                            the page's tasks between the board and its input
import { execFileSync } from "node:child_process";
import path from "node:path";
import { Harness, inPage, root, until } from "../e2e/lib/harness.mjs";

const runs = Math.max(1, Number(process.argv[2] || 7));
const build = process.env.CORVESSA_BUILD_DIR || path.join(root, "build");
const bare = path.join(build, "bench_webview_first_frame");
const load = () => execFileSync("uptime", { encoding: "utf8" }).trim().replace(/.*load/, "load");
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const range = (xs) => `${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)}`;

const h = await new Harness().start({ engineDefaults: true });
h.skipOnboarding();
const rows = { paint: [], render: [], interactive: [], documentStart: [], bare: [] };
// name -> the moment in every run (ms since the process's start)
const timeline = new Map();
const at = (name, ms) => {
  if (typeof ms !== "number" || !Number.isFinite(ms)) return;
  if (!timeline.has(name)) timeline.set(name, []);
  timeline.get(name).push(ms);
};
// Asset names without their build hashes, so that runs line up.
const assetName = (p) => p.replace(/^.*?\/\/[^/]+/, "").replace(/-[\w-]{8}\.(js|css)$/, ".$1");
// What the page itself saw: the entries of its performance timeline.
const PAGE_ENTRIES = `
  const pick = (e) => ({ name: e.name, type: e.entryType, start: e.startTime, duration: e.duration,
    responseStart: e.responseStart, responseEnd: e.responseEnd, size: e.decodedBodySize,
    domInteractive: e.domInteractive, domContentLoaded: e.domContentLoadedEventEnd, load: e.loadEventEnd });
  // The native side's clock at the middle of one round trip places the page's times on it.
  const before = performance.now();
  const { nowMs } = await window.__CORVESSA_INTERNALS__.invoke("plugin:automation|startup", {});
  const shift = nowMs - (before + performance.now()) / 2;
  return { shift,
    entries: ["navigation", "resource", "paint", "mark"].flatMap((t) => performance.getEntriesByType(t).map(pick)) };`;
const PROBE = `
  const p = (window.__probe = { frames: [], gaps: [] });
  const frame = (t) => { p.frames.push(performance.now()); if (p.frames.length < 2000) requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  let last = performance.now();
  const tick = () => { const now = performance.now(); if (now - last > 30) p.gaps.push([last, now]); last = now; if (p.gaps.length < 2000 && now < 60000) setTimeout(tick, 0); };
  setTimeout(tick, 0);`;
const probes = [];
function record(marks, page) {
  for (const [what, ms] of Object.entries(marks.native ?? {})) at(`native: ${what}`, ms);
  for (const r of marks.requests ?? []) {
    const name = assetName(r.path);
    if (r.askedMs > marks.interactiveMs) continue;
    at(`asset ${name} (${(r.bytes / 1024).toFixed(0)} KiB): asked`, r.askedMs);
    at(`asset ${name}: answered natively`, r.answeredMs);
  }
  at(`assets asked for before the board`, (marks.requests ?? []).filter((r) => r.askedMs < marks.interactiveMs).length);
  const { shift } = page;
  for (const e of page.entries) {
    if (e.type === "navigation") {
      at("page: navigation start", shift + e.start);
      at("page: document received", shift + e.responseEnd);
      at("page: parsed (interactive)", shift + e.domInteractive);
      at("page: DOMContentLoaded end", shift + e.domContentLoaded);
      at("page: load end", shift + e.load);
    } else if (e.type === "resource") {
      const name = assetName(e.name);
      if (shift + e.start > marks.interactiveMs) continue;
      at(`page: ${name} fetch start`, shift + e.start);
      at(`page: ${name} first bytes`, shift + e.responseStart);
      at(`page: ${name} received`, shift + e.responseEnd);
    } else if (e.type === "paint") {
      at(`page: ${e.name}`, shift + e.start);
    } else if (e.type === "mark") {
      at(`page: mark ${e.name}`, shift + e.start);
    }
  }
}
console.log(`at the start: ${load()}`);
try {
  for (let i = 0; i < runs; i++) {
    const out = execFileSync(bare, { env: h.env, encoding: "utf8", timeout: 90_000 });
    const m = /first frame ([\d.]+) ms/.exec(out);
    if (!m) throw new Error(`the bare web view printed: ${out}`);
    rows.bare.push(Number(m[1]));
    for (const [, what, ms] of (/moments (.*)/.exec(out)?.[1] ?? "").matchAll(/([^=;]+)=([\d.]+)/g)) at(`bare web view: ${what}`, Number(ms));

    const session = await h.open();
    try {
      // With STARTUP_PROBE=1: from as early as the driver can reach the page, every frame and
      // every gap in the page's tasks is written down, to show what holds the board's input.
      if (process.env.STARTUP_PROBE) await session.executeScript(PROBE);
      const marks = await until(
        async () => {
          const r = await inPage(session, 'return window.__CORVESSA_INTERNALS__.invoke("plugin:automation|startup", {});');
          const v = r.ok ? r.value : null;
          return v && v.firstRenderMs !== null && v.firstPaintMs !== null && v.interactiveMs !== null ? v : null;
        },
        { what: "the start-up marks" },
      );
      rows.paint.push(marks.firstPaintMs);
      rows.render.push(marks.firstRenderMs);
      rows.interactive.push(marks.interactiveMs);
      rows.documentStart.push(marks.documentStartMs);
      const page = await inPage(session, PAGE_ENTRIES);
      if (page.ok) record(marks, page.value);
      if (process.env.STARTUP_PROBE && page.ok) {
        const probe = await session.executeScript("return window.__probe");
        const { shift } = page.value;
        const board = page.value.entries.find((e) => e.name === "corvessa:board");
        const from = board ? board.start : 0;
        const inWindow = ([a]) => shift + a <= marks.interactiveMs;
        const frames = probe.frames.filter((t) => t >= from && shift + t <= marks.interactiveMs);
        const gaps = frames.slice(1).map((t, i) => t - frames[i]);
        process.stderr.write(
          `  probe, board mark to input: ${frames.length} frames, frame gaps ${gaps.map((g) => g.toFixed(0)).join(" ")}; ` +
            `task gaps over 30 ms: ${probe.gaps.filter(inWindow).map(([a, b]) => `${(shift + a).toFixed(0)}+${(b - a).toFixed(0)}`).join(" ")}; ` +
            `native main loop stalls from the page's request on: ${(marks.stalls ?? [])
              .filter((x) => x.atMs + x.ms >= (marks.native?.["page requested"] ?? 0) && x.atMs <= marks.interactiveMs)
              .map((x) => `${x.atMs.toFixed(0)}+${x.ms.toFixed(0)}`)
              .join(" ")}\n`,
        );
      }
      process.stderr.write(
        `run ${i + 1}/${runs}: first paint ${marks.firstPaintMs.toFixed(0)} ms, first render ${marks.firstRenderMs.toFixed(0)} ms, ` +
          `board answers input ${marks.interactiveMs.toFixed(0)} ms (document start ${marks.documentStartMs.toFixed(0)} ms); ` +
          `bare web view's first frame ${rows.bare.at(-1).toFixed(0)} ms; ${load()}\n`,
      );
    } finally {
      await session.quit().catch(() => {});
    }
  }
} finally {
  await h.stop();
}
const b = median(rows.bare);
const line = (what, xs, target) =>
  console.log(`${what}: median ${median(xs).toFixed(0)} ms (${range(xs)}), bare + ${(median(xs) - b).toFixed(0)} ms${target ? ` (target at most bare + ${target} ms)` : ""}`);
console.log(`baseline, the bare web view's first frame: median ${b.toFixed(0)} ms (${range(rows.bare)}) over ${runs} runs`);
line("first paint", rows.paint, 50);
line("first render into #root", rows.render);
line("the board answering input", rows.interactive, 250);
line("for comparison, the page's document start", rows.documentStart);
console.log("where the time went (medians; ms since the process's start, the count of assets as it is):");
const order = [...timeline].map(([name, xs]) => [name, median(xs)]).sort((a, b) => a[1] - b[1]);
for (const [name, m] of order.filter(([n]) => !n.startsWith("assets asked")))
  console.log(`  ${m.toFixed(0).padStart(6)}  ${name}`);
for (const [name, m] of order.filter(([n]) => n.startsWith("assets asked"))) console.log(`  ${name}: ${m}`);
console.log(`at the end: ${load()}`);
