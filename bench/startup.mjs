// Start-up benchmark (not a test): time from process start to the interface's first render
// into #root, the median of repeated launches of the real application under Xvfb.
// Baseline from the same runs: time from process start to the start of the page's document
// (environment, window, web view processes), which any page would pay; the difference is the
// interface's own boot.
//
//   node bench/startup.mjs [runs]      (needs `npm ci` in e2e/ and a built application)
import { Harness, inPage, until } from "../e2e/lib/harness.mjs";

const runs = Math.max(1, Number(process.argv[2] || 7));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

const h = await new Harness().start();
const render = [];
const documentStart = [];
try {
  for (let i = 0; i < runs; i++) {
    const session = await h.open();
    try {
      const marks = await until(
        async () => {
          const r = await inPage(session, 'return window.__CORVESSA_INTERNALS__.invoke("plugin:automation|startup", {});');
          return r.ok && r.value.firstRenderMs !== null ? r.value : null;
        },
        { what: "the first render" },
      );
      render.push(marks.firstRenderMs);
      documentStart.push(marks.documentStartMs);
      process.stderr.write(`run ${i + 1}/${runs}: first render ${marks.firstRenderMs.toFixed(0)} ms, document start ${marks.documentStartMs.toFixed(0)} ms\n`);
    } finally {
      await session.quit().catch(() => {});
    }
  }
} finally {
  await h.stop();
}
const r = median(render);
const d = median(documentStart);
console.log(`startup to first render: median ${r.toFixed(0)} ms over ${runs} runs`);
console.log(`baseline, startup to document start: median ${d.toFixed(0)} ms (interface boot ${(r - d).toFixed(0)} ms)`);
