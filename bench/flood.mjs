// Flood benchmark (not a test), in the real application under Xvfb. Each round:
//  1. the baseline: the same emulator (the same xterm.js build, options and add-ons, at the
//     console's size, in the same web view) fed the 64 MiB from memory;
//  2. a shell console prints the same 64 MiB (`cat`): its time beside the baseline's, every
//     byte counted on arrival and the last line looked for on the screen, and the gaps
//     between the page's frames meanwhile;
//  3. the same flood again while keys are typed into a second console: the time from each
//     key press in the page to its echo on that console's screen, and the frame gaps.
// Printed: the longest frame gap during the floods (target at most 100 ms, goal 50 ms), the
// echo's p90 beside the echo with no flood (target under 50 ms), the throughput as a share of
// the emulator's own speed (target at least 0.9), and whether every byte arrived.
//
//   node bench/flood.mjs [rounds] [keystrokes]
//   (needs `npm ci` in e2e/ and ui/, a built interface and a built application)
import { execFileSync } from "node:child_process";
import { Harness, until } from "../e2e/lib/harness.mjs";
import { By, consoles, median, ms, pct, range, writeFloodFile } from "./lib/consoles.mjs";

const rounds = Math.max(1, Number(process.argv[2] || 3));
const keystrokes = Math.max(10, Number(process.argv[3] || 100));
const load = () => execFileSync("uptime", { encoding: "utf8" }).trim().replace(/.*load/, "load");

const h = await new Harness().start({ engineDefaults: true });
h.skipOnboarding();
const data = writeFloodFile(h);
const s = await h.open();
const { page, newShell, write, setUp, memoryRun, typeKeys, startFlood, floodDone, floodResult } = consoles(s);

const startFrames = () => page("window.__bench.rec = window.__bench.frames(); return true;");
const stopFrames = () => page("const f = window.__bench.rec; f.on = false; return { max: f.max, gaps: f.gaps, all: f.all };");
const checked = (l) => {
  if (l.chars !== l.expected || !l.lastShown) throw new Error(`output was lost: ${l.chars} of ${l.expected} characters, last line ${l.lastShown ? "shown" : "not shown"}`);
  return l;
};

try {
  await until(() => s.executeScript("return !!document.querySelector('.board-canvas')"), { what: "the board" });
  const flood = await newShell();
  const typist = await newShell();
  await s.findElement(By.css('.tool-rail [aria-label="Fit view"]')).click().catch(() => {});
  await setUp();
  await write(typist, "cat >/dev/null\r");
  await new Promise((r) => setTimeout(r, 500));
  console.log(`at the start: ${load()}`);

  const alone = await typeKeys(typist, Math.min(keystrokes, 60));
  const memory = [];
  const live = [];
  const gapsAlone = [];
  const gapsTyping = [];
  const echo = [];
  for (let r = 1; r <= rounds; r++) {
    const m = await memoryRun(flood);
    memory.push(m.ms);

    await startFrames();
    const l = checked(await floodResult(await startFlood(flood, data, `${r}a`)));
    const f = await stopFrames();
    live.push(l.ms);
    gapsAlone.push(f.max);

    await startFrames();
    const run = await startFlood(flood, data, `${r}b`);
    const keys = await typeKeys(typist, keystrokes, floodDone);
    checked(await floodResult(run));
    const g = await stopFrames();
    gapsTyping.push(g.max);
    echo.push(...keys);

    process.stderr.write(
      `round ${r}/${rounds}: console ${ms(l.ms)}, from memory ${ms(m.ms)} (${m.size.join("x")}), every byte arrived; ` +
        `longest frame gap ${ms(f.max)} (p99 ${ms(pct(f.all, 99))} over ${f.gaps} frames), with typing ${ms(g.max)}; ` +
        `echo p90 ${ms(pct(keys, 90))} over ${keys.length} keys; ${load()}\n`,
    );
  }
  const ratios = live.map((l, i) => memory[i] / l);
  const maxGaps = gapsAlone.map((g, i) => Math.max(g, gapsTyping[i]));
  const mib = 64;
  console.log(`64 MiB through a console: ${(mib / (median(live) / 1000)).toFixed(1)} MiB/s (median ${ms(median(live))}, ${range(live)} ms over ${rounds} rounds), every byte arrived`);
  console.log(`baseline, the same emulator fed from memory: ${(mib / (median(memory) / 1000)).toFixed(1)} MiB/s (median ${ms(median(memory))}, ${range(memory)} ms)`);
  console.log(`throughput: ${median(ratios).toFixed(2)} of the emulator's own speed (median; ${ratios.map((x) => x.toFixed(2)).join(", ")}; target at least 0.9)`);
  console.log(
    `longest frame gap during a flood: median ${ms(median(maxGaps))} (${range(maxGaps)} ms; alone ${gapsAlone.map((x) => x.toFixed(0)).join(", ")}, ` +
      `while typing ${gapsTyping.map((x) => x.toFixed(0)).join(", ")}; target at most 100 ms, goal 50 ms)`,
  );
  console.log(`keystroke to echo while another console floods: p50 ${ms(median(echo))}, p90 ${ms(pct(echo, 90))}, max ${ms(Math.max(...echo))} over ${echo.length} keys (target p90 under 50 ms)`);
  console.log(`baseline, keystroke to echo with no flood: p50 ${ms(median(alone))}, p90 ${ms(pct(alone, 90))} over ${alone.length} keys`);
  console.log(`at the end: ${load()}`);
} finally {
  await s.quit().catch(() => {});
  await h.stop();
}
