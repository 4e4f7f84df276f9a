// Start-up benchmark (not a test), in the real application under Xvfb, over repeated
// launches. Each round launches the application and the bare web view beside it
// (bench_webview_first_frame: the same engine showing a small page, built with
// -DCORVESSA_BUILD_BENCH=ON), both timed from their process's start:
//   - the application's first paint (the splash of the HTML page), its first render into
//     #root, and the moment the board first answers input (the first task the page runs
//     within 50 ms of being posted, from the frame after the board is in the page);
//   - the bare web view's first paint.
// Targets: first paint at most the bare view's + 50 ms; the board answering input at most
// the bare view's + 250 ms.
//
//   node bench/startup.mjs [runs]      (needs `npm ci` in e2e/ and a built application)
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
console.log(`at the start: ${load()}`);
try {
  for (let i = 0; i < runs; i++) {
    const out = execFileSync(bare, { env: h.env, encoding: "utf8", timeout: 90_000 });
    const m = /first frame ([\d.]+) ms/.exec(out);
    if (!m) throw new Error(`the bare web view printed: ${out}`);
    rows.bare.push(Number(m[1]));

    const session = await h.open();
    try {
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
console.log(`at the end: ${load()}`);
