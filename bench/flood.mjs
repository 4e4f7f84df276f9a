// Flood benchmark (not a test), in the real application under Xvfb, started as a user starts
// it and driven through WebKit's remote debugging server (see lib/remote.mjs). Each round:
//  1. the baselines: the console's own emulator (the interface's instance in its card) fed
//     the 64 MiB text from memory, once through the interface's own output pump (slices that
//     leave the page its frames, as a console's output is written) and once at the emulator's
//     own pace (it draws seldom then: its frame gaps are printed beside it); what the path from
//     the session to the page costs is all that differs from the console's flood. Beside them,
//     for comparison, a separate copy of the same xterm.js build (same options and add-ons, at
//     the console's size, on screen in the same web view) fed the same at its own pace: the
//     engine compiles each copy of the code for what that copy has run, and this one has only
//     ever parsed the flood's plain lines, where the console's has also run its prompts and
//     the command's wrapped echo;
//  2. a shell console prints the same 64 MiB (`cat`): its time beside the baselines', every
//     byte counted on arrival and the last line looked for on the screen, and the gaps
//     between the page's frames meanwhile;
//  3. the same flood again while keys are typed into a second console: the time from each
//     key press in the page to its echo on that console's screen, and the frame gaps.
// Before the rounds, one flood through the console warms its emulator's code as the rounds'
// memory runs warm the baselines' (printed, not counted). Each measured flood starts from a
// page whose garbage has just been collected (a full collection through the debugging protocol).
// Printed: the longest frame gap during the floods (target at most 100 ms, goal 50 ms), the
// echo's p90 beside the echo with no flood (target under 50 ms), the throughput as a share of
// the console's emulator's own speed fed from memory at its own pace (target at least 0.9), as
// a share of the same emulator fed in the same slices and as a share of the separate copy,
// and whether every byte arrived.
//
//   node bench/flood.mjs [rounds] [keystrokes] [--profile]
//   (needs `npm ci` in e2e/ and ui/, a built interface and a built application)
import { execFileSync } from "node:child_process";
import { Harness, boardShown } from "../e2e/lib/harness.mjs";
import { By, PROFILE_TOOLS, RESULT_WAIT_MS, consoles, median, ms, pct, range, writeFloodFile } from "./lib/consoles.mjs";
import { openRemote } from "./lib/remote.mjs";

// Rounds and keystrokes, in that order, wherever `--profile` stands among them.
const numbers = process.argv.slice(2).filter((a) => !a.startsWith("--"));
const rounds = Math.max(1, Number(numbers[0] || 3));
// `--profile` adds a flood through the console and one from memory with each frame's time
// split by stage, the page's main thread's CPU time during the console's flood, and the path
// alone (the same flood while the emulator takes each piece without parsing it).
const profile = process.argv.includes("--profile");
const keystrokes = Math.max(10, Number(numbers[1] || 100));
const load = () => execFileSync("uptime", { encoding: "utf8" }).trim().replace(/.*load/, "load");

const h = await new Harness().start({ engineDefaults: true });
h.skipOnboarding();
const data = writeFloodFile(h);
// Driven through the debugging server, as a user runs it: not in a WebDriver session (see
// lib/remote.mjs).
const s = await openRemote(h).catch(async (e) => {
  await h.stop();
  throw e;
});
// A flood from memory runs in one page script, which on a loaded machine takes longer than a
// page script's usual limit.
await s.manage().setTimeouts({ script: 900_000 });
const { page, newShell, write, setUp, reachEmulator, memoryRun, typeKeys, startFlood, floodDone, floodResult, pathRun, startBacklog, stopBacklog } = consoles(s);

const startFrames = () => page("window.__bench.rec = window.__bench.frames(); return true;");
const stopFrames = () => page("const f = window.__bench.rec; f.on = false; return { max: f.max, gaps: f.gaps, all: f.all };");
const checked = (l) => {
  if (l.chars !== l.expected || !l.lastShown) throw new Error(`output was lost: ${l.chars} of ${l.expected} characters, last line ${l.lastShown ? "shown" : "not shown"}`);
  return l;
};

// Each frame's gap split into the page's timers (the emulator parsing), frame callbacks (the
// emulator building its rows), the engine's drawing, and the rest (event delivery, promise
// continuations, garbage collection, idle).
function printProfile(what, frames) {
  const stages = ["timers", "raf", "draw", "rest"];
  const total = frames.reduce((a, f) => a + f.gap, 0);
  const per = (k) => frames.reduce((a, f) => a + f[k], 0);
  const row = (f) => stages.map((k) => `${k} ${f[k].toFixed(1)}`).join(", ");
  console.log(
    `profile, ${what}: ${frames.length} frames, gap p50 ${ms(median(frames.map((f) => f.gap)))}, p90 ${ms(pct(frames.map((f) => f.gap), 90))}; ` +
      `per frame (mean, share) ` + stages.map((k) => `${k} ${(per(k) / frames.length).toFixed(1)} ms ${((100 * per(k)) / total).toFixed(0)}%`).join(", "),
  );
  const p50 = Object.fromEntries(stages.map((k) => [k, median(frames.map((f) => f[k]))]));
  console.log(`  median of each stage: ${row(p50)} ms`);
  for (const f of [...frames].sort((a, b) => b.gap - a.gap).slice(0, 3)) console.log(`  a longest frame: gap ${ms(f.gap)}: ${row(f)} ms, ${f.nTimers} timer tasks, ${f.nWaited} of them waited`);
  // Frames in which a timer that waited ran (the pump going on without a frame that was late).
  const waited = frames.filter((f) => f.nWaited > 0);
  const gapsOf = (xs) => (xs.length ? `gap p50 ${ms(median(xs.map((f) => f.gap)))}, max ${ms(Math.max(...xs.map((f) => f.gap)))}` : "none");
  console.log(`  frames in which a waiting timer ran: ${waited.length} (${gapsOf(waited)}); the others: ${gapsOf(frames.filter((f) => f.nWaited === 0))}`);
}

try {
  await boardShown(s);
  const flood = await newShell();
  const typist = await newShell();
  await s.findElement(By.css('.tool-rail [aria-label="Fit view"]')).click().catch(() => {});
  await setUp();
  await write(typist, "cat >/dev/null\r");
  await new Promise((r) => setTimeout(r, 500));
  console.log(`at the start: ${load()}`);

  const alone = await typeKeys(typist, Math.min(keystrokes, 60));
  await reachEmulator(flood);
  // Warm-up, not counted: the rounds feed the baselines' emulator from memory before each
  // console flood, so its code is compiled by then; one flood through the console first gives
  // the console's emulator (the interface's own copy of the code) the same start. Its figures
  // are printed for what a first flood costs.
  {
    await startFrames();
    const w = checked(await floodResult(await startFlood(flood, data, "w")));
    const f = await stopFrames();
    console.log(`warm-up (not counted): console ${ms(w.ms)}, longest frame gap ${ms(f.max)}; ${load()}`);
  }
  const memory = [];
  const live = [];
  const gapsAlone = [];
  const gapsTyping = [];
  const echo = [];
  const echoThere = [];
  const echoPage = [];
  const memoryGaps = [];
  const ownPace = [];
  const ownGaps = [];
  const copyPace = [];
  for (let r = 1; r <= rounds; r++) {
    // Each flood leaves over 100 MB of text and rows behind, which the engine collects in the
    // middle of whatever runs next (the first of two floods from memory took up to half as long
    // again as the same flood after it): the page's garbage is collected before each measured
    // flood, so that none pays for the one before.
    await s.collectGarbage();
    const m = await memoryRun(flood, { paced: true, own: true });
    await s.collectGarbage();
    const own = await memoryRun(flood, { own: true });
    await s.collectGarbage();
    const copy = await memoryRun(flood);
    copyPace.push(copy.ms);
    memory.push(m.ms);
    memoryGaps.push(m.frames.max);
    ownPace.push(own.ms);
    ownGaps.push(own.frames.max);
    // The console's flood starts after the page has been idle a moment, as it always has.
    await s.collectGarbage();
    await new Promise((r) => setTimeout(r, 2000));

    await startFrames();
    const l = checked(await floodResult(await startFlood(flood, data, `${r}a`)));
    const f = await stopFrames();
    live.push(l.ms);
    gapsAlone.push(f.max);

    await s.collectGarbage();
    await startFrames();
    const run = await startFlood(flood, data, `${r}b`);
    const keys = await typeKeys(typist, keystrokes, floodDone);
    checked(await floodResult(run));
    const g = await stopFrames();
    gapsTyping.push(g.max);
    echo.push(...keys);
    echoThere.push(...keys.there);
    echoPage.push(...keys.page);

    process.stderr.write(
      `round ${r}/${rounds}: console ${ms(l.ms)}; from memory (${m.size.join("x")}) in slices ${ms(m.ms)} (longest frame gap ${ms(m.frames.max)} over ${m.frames.gaps} frames), ` +
        `at the emulator's pace ${ms(own.ms)} (longest frame gap ${ms(own.frames.max)} over ${own.frames.gaps} frames), the separate copy at its pace ${ms(copy.ms)}; every byte arrived; ` +
        `longest frame gap ${ms(f.max)} (p99 ${ms(pct(f.all, 99))} over ${f.gaps} frames), with typing ${ms(g.max)}; ` +
        `echo p90 ${ms(pct(keys, 90))} over ${keys.length} keys; ${load()}\n`,
    );
  }
  const ratios = live.map((l, i) => memory[i] / l);
  const ownRatios = live.map((l, i) => ownPace[i] / l);
  const copyRatios = live.map((l, i) => copyPace[i] / l);
  const maxGaps = gapsAlone.map((g, i) => Math.max(g, gapsTyping[i]));
  const mib = 64;
  const speed = (xs) => `${(mib / (median(xs) / 1000)).toFixed(1)} MiB/s (median ${ms(median(xs))}, ${range(xs)} ms)`;
  console.log(`64 MiB through a console: ${speed(live)} over ${rounds} rounds, every byte arrived`);
  console.log(`baseline, the console's emulator fed from memory in slices that leave the page its frames: ${speed(memory)}, longest frame gap median ${ms(median(memoryGaps))}`);
  console.log(`baseline, the console's emulator fed from memory at its own pace: ${speed(ownPace)}, longest frame gap median ${ms(median(ownGaps))} (${range(ownGaps)} ms)`);
  console.log(`for comparison, a separate copy of the same emulator fed from memory at its own pace: ${speed(copyPace)}`);
  console.log(`throughput: ${median(ratios).toFixed(2)} of the same emulator fed in slices (median; ${ratios.map((x) => x.toFixed(2)).join(", ")}; what the path from the session to the pump costs)`);
  console.log(`throughput: ${median(ownRatios).toFixed(2)} of the emulator's own speed, fed from memory at its own pace (median; ${ownRatios.map((x) => x.toFixed(2)).join(", ")}; target at least 0.9)`);
  console.log(`throughput: ${median(copyRatios).toFixed(2)} of the separate copy's speed at its own pace (median; ${copyRatios.map((x) => x.toFixed(2)).join(", ")})`);
  console.log(
    `longest frame gap during a flood: median ${ms(median(maxGaps))} (${range(maxGaps)} ms; alone ${gapsAlone.map((x) => x.toFixed(0)).join(", ")}, ` +
      `while typing ${gapsTyping.map((x) => x.toFixed(0)).join(", ")}; target at most 100 ms, goal 50 ms)`,
  );
  console.log(`keystroke to echo while another console floods: p50 ${ms(median(echo))}, p90 ${ms(pct(echo, 90))}, max ${ms(Math.max(...echo))} over ${echo.length} keys (target p90 under 50 ms)`);
  const split = (xs) => `p50 ${ms(median(xs))}, p90 ${ms(pct(xs, 90))}`;
  console.log(`  of it: key to the echo's arrival in the page ${split(echoThere)}; arrival to the screen ${split(echoPage)}`);
  console.log(`baseline, keystroke to echo with no flood: p50 ${ms(median(alone))}, p90 ${ms(pct(alone, 90))} over ${alone.length} keys`);
  console.log(`  of it: key to the echo's arrival in the page ${split(alone.there)}; arrival to the screen ${split(alone.page)}`);
  if (profile) {
    await page(PROFILE_TOOLS);
    const profiled = async (what, run) => {
      await s.collectGarbage();
      await page("return window.__bench.profile(true)");
      await run();
      printProfile(what, await page("return window.__bench.profile(false)"));
    };
    await page("window.__bench.profileNext = true; return true;");
    await profiled("from memory in slices", () => memoryRun(flood, { paced: true, own: true }));
    await profiled("from memory at the emulator's pace", () => memoryRun(flood, { own: true }));
    await page("window.__bench.profileNext = false; return true;");
    await startBacklog(flood);
    let busy = 0;
    let wall = 0;
    await profiled("through the console", async () => {
      const cpu0 = s.pageThreadMs();
      const l = checked(await floodResult(await startFlood(flood, data, "p")));
      // The result comes a moment after the flood's end (see consoles.mjs): the wall time
      // beside the CPU time holds that moment too.
      busy = s.pageThreadMs() - cpu0;
      wall = l.ms + RESULT_WAIT_MS;
    });
    const kib = await stopBacklog();
    console.log(`  output in the page not yet on the screen, at each frame: p10 ${pct(kib, 10).toFixed(0)} KiB, p50 ${median(kib).toFixed(0)} KiB, p90 ${pct(kib, 90).toFixed(0)} KiB`);
    console.log(`  the page's main thread: ${ms(busy)} of CPU over the flood's ${ms(wall)}`);
    // What the way from the session into the page costs by itself: the same flood while the
    // emulator takes each piece without parsing it.
    await s.collectGarbage();
    const cpu0 = s.pageThreadMs();
    const alone = await pathRun(flood, data, "q");
    const cpu = s.pageThreadMs() - cpu0;
    if (!alone) console.log("the path alone: not measured (no emulator chunk in ui/dist)");
    else if (alone.error) console.log(`the path alone: not measured (${alone.error})`);
    else
      console.log(
        `the path alone (the emulator takes each piece without parsing it): 64 MiB in ${ms(alone.ms)} (${(64 / (alone.ms / 1000)).toFixed(1)} MiB/s), ` +
          `${ms(cpu)} of the page's main thread; ${alone.chars === alone.expected ? "every byte arrived" : `${alone.chars} of ${alone.expected} characters arrived`}`,
      );
  }
  console.log(`at the end: ${load()}`);
} finally {
  await s.quit().catch(() => {});
  await h.stop();
}
