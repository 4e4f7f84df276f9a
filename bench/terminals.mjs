// Terminal benchmark (not a test), in the real application under Xvfb:
//  1. throughput: a shell console prints 64 MiB of text; timed from the command to the
//     moment its last line shows in the console's terminal, beside the console's own emulator
//     (the interface's instance in its card) fed the same text from memory at its own pace;
//     every byte must arrive;
//  2. keystroke-to-echo latency in one console (from the key press in the page to the echo
//     on its screen), alone and while another console floods;
//  3. the longest gap between frames during the flood, beside the longest while idle.
// For comparison it also times the same output through the bridge alone, into no terminal.
//
//   node bench/terminals.mjs [rounds] [keystrokes]
//   (needs `npm ci` in e2e/ and ui/, a built interface and a built application)
import { Harness, until } from "../e2e/lib/harness.mjs";
import { By, consoles, LINES, LINE, median, ms, pct, writeFloodFile } from "./lib/consoles.mjs";

const rounds = Math.max(1, Number(process.argv[2] || 5));
const keystrokes = Math.max(10, Number(process.argv[3] || 120));

const h = await new Harness().start({ engineDefaults: true });
h.skipOnboarding();
const data = writeFloodFile(h);

const s = await h.open();
const { page, newShell, write, setUp, reachEmulator, memoryRun, typeKeys, liveRun } = consoles(s);
const latency = (id, n) => typeKeys(id, n);

// The bridge alone: the same output from a session that no console shows (the interface
// leaves output of unknown ids alone), counted by a listener that holds nothing back, with
// the share of that time the page was busy.
async function transportRun(round) {
  return page(
    `const id = "bench-raw-" + args[1];
     const want = args[2];
     let n = 0;
     let resolve;
     const done = new Promise((r) => (resolve = r));
     const handler = window.__CORVESSA_INTERNALS__.transformCallback((env) => {
       if (env.payload.id !== id) return;
       n += env.payload.data.length;
       if (n >= want) resolve(performance.now());
     });
     const lid = await window.__CORVESSA_INTERNALS__.invoke("plugin:event|listen", { event: "pty-output", target: { kind: "Any" }, handler });
     const meter = { on: true, busy: 0, last: performance.now() };
     const ch = new MessageChannel();
     ch.port1.onmessage = () => { const t = performance.now(); if (t - meter.last >= 2) meter.busy += t - meter.last; meter.last = t; if (meter.on) ch.port2.postMessage(0); };
     ch.port2.postMessage(0);
     const t0 = performance.now();
     await window.__CORVESSA_INTERNALS__.invoke("pty_spawn", { opts: { id, command: "/bin/cat", args: [args[0]], cwd: "", cols: 100, rows: 30 } });
     const t1 = await done;
     meter.on = false;
     window.__CORVESSA_EVENT_PLUGIN_INTERNALS__.unregisterListener("pty-output", lid);
     return { ms: t1 - t0, busy: meter.busy / (t1 - t0) };`,
    data,
    round,
    LINES * (LINE + 1),
  );
}

try {
  await until(() => s.executeScript("return !!document.querySelector('.app[data-chrome] .board-canvas')"), { what: "the board" });
  const flood = await newShell();
  const typist = await newShell();
  await s.findElement(By.css('.tool-rail [aria-label="Fit view"]')).click().catch(() => {});
  await setUp();
  await reachEmulator(flood);

  const live = [];
  const memory = [];
  const transport = [];
  for (let r = 0; r < rounds; r++) {
    const m = await memoryRun(flood, { own: true });
    memory.push(m.ms);
    const l = await liveRun(flood, data, r + 1);
    live.push(l.ms);
    const t = await transportRun(r + 1);
    transport.push(t);
    process.stderr.write(
      `round ${r + 1}/${rounds}: console ${ms(l.ms)}, from memory ${ms(m.ms)} (${m.size.join("x")}), bridge alone ${ms(t.ms)} ` +
        `(page busy ${(t.busy * 100).toFixed(0)}%); ` +
        `${l.chars} of ${l.expected} characters arrived, last line ${l.lastShown ? "shown" : "NOT shown"}\n`,
    );
    if (l.chars !== l.expected || !l.lastShown) throw new Error(`output was lost: ${l.chars} of ${l.expected}`);
  }
  const mib = 64;
  const liveMs = median(live);
  const memMs = median(memory);
  // Each round's two runs follow each other, so their ratio is the least disturbed by
  // whatever else the machine is doing.
  const ratios = live.map((l, i) => memory[i] / l);
  console.log(`throughput, 64 MiB through a console: ${(mib / (liveMs / 1000)).toFixed(1)} MiB/s (median ${ms(liveMs)} over ${rounds} rounds), every byte arrived`);
  console.log(`baseline, the console's emulator fed from memory: ${(mib / (memMs / 1000)).toFixed(1)} MiB/s (median ${ms(memMs)})`);
  const tMs = median(transport.map((t) => t.ms));
  console.log(
    `for comparison, the bridge alone (no terminal): ${(mib / (tMs / 1000)).toFixed(1)} MiB/s (median ${ms(tMs)}), ` +
      `the page busy ${(median(transport.map((t) => t.busy)) * 100).toFixed(0)}% of that time`,
  );
  console.log(
    `ratio: ${median(ratios).toFixed(2)} of the emulator's own speed, median of the rounds (${ratios.map((r) => r.toFixed(2)).join(", ")}; target at least 0.80)`,
  );

  await write(typist, "cat >/dev/null\r");
  await new Promise((r) => setTimeout(r, 500));
  const idleFrames = await page("window.__bench.idle = window.__bench.frames(); return true;");
  const alone = await latency(typist, keystrokes);
  const idleMax = await page("const f = window.__bench.idle; f.on = false; return f.max;");
  void idleFrames;

  await write(flood, `while :; do cat ${data}; done\r`);
  await new Promise((r) => setTimeout(r, 1000));
  await page("window.__bench.flood = window.__bench.frames(); return true;");
  const flooding = await latency(typist, keystrokes);
  const floodFrames = await page("const f = window.__bench.flood; f.on = false; return { max: f.max, gaps: f.gaps };");
  const floodChars = await page("return window.__bench.count[args[0]];", flood);
  await write(flood, "\x03");

  console.log(
    `keystroke to echo while another console floods: p50 ${ms(median(flooding))}, p90 ${ms(pct(flooding, 90))}, max ${ms(Math.max(...flooding))} over ${flooding.length} keys (target p90 under 100 ms)`,
  );
  console.log(
    `baseline, keystroke to echo alone: p50 ${ms(median(alone))}, p90 ${ms(pct(alone, 90))}, max ${ms(Math.max(...alone))} over ${alone.length} keys`,
  );
  console.log(`longest gap between frames during the flood: ${ms(floodFrames.max)} over ${floodFrames.gaps} frames (${floodChars} characters flooded)`);
  console.log(`baseline, longest gap between frames while typing alone: ${ms(idleMax)}`);
} finally {
  await s.quit().catch(() => {});
  await h.stop();
}
