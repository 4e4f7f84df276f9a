// Start-up benchmark (not a test), in the real application under Xvfb, over repeated
// launches. Each round launches the bare web view (bench_webview_first_frame: the same engine
// showing a small page, built with -DCORVESSA_BUILD_BENCH=ON) and then the application, both
// as a user starts them (no WebDriver session: under one the engine sets the page up for
// automation first, which the bare view never pays), both timed from their process's start:
//   - the application's first paint (the splash of the HTML page), its first render into
//     #root, and the moment the board first answers input (the first task the page runs
//     within 50 ms of being posted, from the frame after the board is in the page);
//   - the bare web view's first paint;
//   - where the time went: a timeline of the native side's moments, each asset the page asked
//     for (asked and answered natively), the page's navigation, resource, paint and mark
//     entries, and the native main loop's stalls, as medians over the runs, all counted from
//     the process's start.
// The application writes these to the file CORVESSA_STARTUP_REPORT names once the board
// answers input; the benchmark then ends it.
// Targets: first paint at most the bare view's + 50 ms; the board answering input at most
// the bare view's + 250 ms.
//
//   node bench/startup.mjs [runs]      (needs `npm ci` in e2e/ and a built application)
//   STARTUP_PROBE=1 node bench/startup.mjs   also prints, per run, the native main loop's
//                                            stalls from the page's request to the input
import { execFileSync, spawn } from "node:child_process";
import { existsSync, readFileSync, rmSync } from "node:fs";
import path from "node:path";
import { Harness, appBinary, root, until } from "../e2e/lib/harness.mjs";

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
function record(marks) {
  for (const [what, ms] of Object.entries(marks.native ?? {})) at(`native: ${what}`, ms);
  for (const r of marks.requests ?? []) {
    const name = assetName(r.path);
    if (r.askedMs > marks.interactiveMs) continue;
    at(`asset ${name} (${(r.bytes / 1024).toFixed(0)} KiB): asked`, r.askedMs);
    at(`asset ${name}: answered natively`, r.answeredMs);
  }
  at(`assets asked for before the board`, (marks.requests ?? []).filter((r) => r.askedMs < marks.interactiveMs).length);
  for (const e of marks.page ?? []) {
    if (e.type === "navigation") {
      at("page: navigation start", e.start);
      at("page: document received", e.responseEnd);
      at("page: parsed (interactive)", e.domInteractive);
      at("page: DOMContentLoaded end", e.domContentLoaded);
      at("page: load end", e.load);
    } else if (e.type === "resource") {
      const name = assetName(e.name);
      if (e.start > marks.interactiveMs) continue;
      at(`page: ${name} fetch start`, e.start);
      at(`page: ${name} first bytes`, e.responseStart);
      at(`page: ${name} received`, e.responseEnd);
    } else if (e.type === "paint") {
      at(`page: ${e.name}`, e.start);
    } else if (e.type === "mark") {
      at(`page: mark ${e.name}`, e.start);
    }
  }
}

// Starts the application as a user does, with a report file, and answers the report once the
// board answers input; the application is ended then.
async function launch(i) {
  const report = path.join(h.home, `startup-report-${i}.json`);
  rmSync(report, { force: true });
  const app = spawn(appBinary(), [], { env: { ...h.env, CORVESSA_STARTUP_REPORT: report }, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  app.stderr.on("data", (d) => (stderr += d));
  const ended = new Promise((resolve) => app.on("exit", resolve));
  try {
    await until(() => existsSync(report) || app.exitCode !== null, { interval: 20, what: "the start-up report" });
    if (!existsSync(report)) throw new Error(`the application ended (${app.exitCode}) before its start-up report: ${stderr}`);
    return JSON.parse(readFileSync(report, "utf8"));
  } finally {
    app.kill("SIGTERM");
    const killer = setTimeout(() => app.kill("SIGKILL"), 5000);
    await ended;
    clearTimeout(killer);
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

    const marks = await launch(i);
    for (const k of ["firstRenderMs", "firstPaintMs", "interactiveMs", "documentStartMs"])
      if (typeof marks[k] !== "number") throw new Error(`the start-up report lacks ${k}: ${JSON.stringify(marks).slice(0, 400)}`);
    rows.paint.push(marks.firstPaintMs);
    rows.render.push(marks.firstRenderMs);
    rows.interactive.push(marks.interactiveMs);
    rows.documentStart.push(marks.documentStartMs);
    record(marks);
    if (process.env.STARTUP_PROBE) {
      const from = marks.native?.["page requested"] ?? 0;
      const stalls = (marks.stalls ?? []).filter((x) => x.atMs + x.ms >= from && x.atMs <= marks.interactiveMs);
      process.stderr.write(`  native main loop stalls from the page's request to the input: ${stalls.map((x) => `${x.atMs.toFixed(0)}+${x.ms.toFixed(0)}`).join(" ")}\n`);
    }
    process.stderr.write(
      `run ${i + 1}/${runs}: first paint ${marks.firstPaintMs.toFixed(0)} ms, first render ${marks.firstRenderMs.toFixed(0)} ms, ` +
        `board answers input ${marks.interactiveMs.toFixed(0)} ms (document start ${marks.documentStartMs.toFixed(0)} ms); ` +
        `bare web view's first frame ${rows.bare.at(-1).toFixed(0)} ms; ${load()}\n`,
    );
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
