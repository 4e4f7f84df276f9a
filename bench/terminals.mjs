// Terminal benchmark (not a test), in the real application under Xvfb:
//  1. throughput: a shell console prints 64 MiB of text; timed from the command to the
//     moment its last line shows in the console's terminal, beside the same emulator (the
//     same xterm.js build, options and add-ons, at the same size, in the same web view) fed
//     the same bytes from memory; every byte must arrive;
//  2. keystroke-to-echo latency in one console (from the key press in the page to the echo
//     on its screen), alone and while another console floods;
//  3. the longest gap between frames during the flood, beside the longest while idle.
// For comparison it also times the same output through the bridge alone, into no terminal.
//
//   node bench/terminals.mjs [rounds] [keystrokes]
//   (needs `npm ci` in e2e/ and ui/, a built interface and a built application)
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { chord, Harness, inPage, root, until } from "../e2e/lib/harness.mjs";

// The WebDriver client is installed with the end-to-end tests.
const { By, Key } = createRequire(path.join(root, "e2e", "package.json"))("selenium-webdriver");

const rounds = Math.max(1, Number(process.argv[2] || 5));
const keystrokes = Math.max(10, Number(process.argv[3] || 120));

const LINE = 64; // bytes per line, newline included
const LINES = (64 * 1024 * 1024) / LINE;
const MARK = "END-OF-BENCH";

// The same text on disk and in the page: numbered lines of 63 characters and a newline.
const LINE_JS = `(i) => { const n = String(i).padStart(8, "0"); return n + " " + "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTU".slice(0, ${LINE - 10}) + "\\n"; }`;
const lineOf = eval(LINE_JS);

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const median = (xs) => pct(xs, 50);
const ms = (x) => `${x.toFixed(1)} ms`;

const h = await new Harness().start();
h.skipOnboarding();
const data = path.join(h.home, "data.txt");
{
  const parts = [];
  for (let i = 0; i < LINES; i++) parts.push(lineOf(i));
  writeFileSync(data, parts.join(""));
}

const s = await h.open();
const page = async (body, ...args) => {
  const r = await inPage(s, `try { ${body} } catch (e) { throw String(e && e.stack || e); }`, ...args);
  if (!r.ok) throw new Error(`in the page: ${JSON.stringify(r.value)}`);
  return r.value;
};
const cardIds = () => s.executeScript(`return [...document.querySelectorAll(".react-flow__node-terminal")].map((n) => n.dataset.id)`);
const newShell = async () => {
  const before = new Set(await cardIds());
  await chord(s, Key.CONTROL, Key.SHIFT, "t");
  await until(() => s.executeScript("return !!document.querySelector('.modal.new-console')"), { what: "the dialog" });
  await s.findElement(By.xpath("//button[contains(@class,'cli-chip')][contains(., 'Shell')]")).click();
  await s.findElement(By.css(".modal-foot .pill-btn.primary")).click();
  const id = await until(async () => (await cardIds()).find((c) => !before.has(c)), { what: "the shell card" });
  await until(() => s.executeScript(`return /(^|\\n)[#$]\\s/.test(document.querySelector('.react-flow__node[data-id="${id}"] .xterm-rows')?.innerText ?? "")`), {
    what: "the prompt",
  });
  return id;
};
const write = (id, text) => page(`return window.__CORVESSA_INTERNALS__.invoke("pty_write", { id: args[0], data: args[1] });`, id, text);

// In the page: a counter of output characters per console (a listener that holds nothing
// back), a watch for a text on a console's screen, and a frame-gap recorder.
const PAGE_TOOLS = `
  const B = (window.__bench = window.__bench || {});
  if (!B.count) {
    B.count = {};
    const handler = window.__CORVESSA_INTERNALS__.transformCallback((env) => {
      const p = env.payload; B.count[p.id] = (B.count[p.id] || 0) + p.data.length;
    });
    await window.__CORVESSA_INTERNALS__.invoke("plugin:event|listen", { event: "pty-output", target: { kind: "Any" }, handler });
  }
  B.watch = (rows, text) => new Promise((resolve) => {
    const check = () => { if (rows.textContent.includes(text)) { obs.disconnect(); resolve(performance.now()); return true; } return false; };
    const obs = new MutationObserver(check);
    obs.observe(rows, { subtree: true, childList: true, characterData: true });
    check();
  });
  B.frames = () => {
    const rec = { max: 0, gaps: 0, last: performance.now(), on: true };
    const step = (t) => { const g = t - rec.last; rec.last = t; if (g > rec.max) rec.max = g; rec.gaps++; if (rec.on) requestAnimationFrame(step); };
    requestAnimationFrame(step);
    return rec;
  };
  return true;`;

const rowsOf = (id) => `document.querySelector('.react-flow__node[data-id="${id}"] .xterm-rows')`;

async function liveRun(id, round) {
  const mark = `${MARK}-${round}`;
  const cmd = `cat ${data}; printf 'END-OF-%s\\n' BENCH-${round}`;
  await page(`window.__bench.count[args[0]] = 0; return true;`, id);
  const result = await page(
    `const rows = ${rowsOf(id)};
     const t0 = performance.now();
     const shown = window.__bench.watch(rows, args[2]);
     await window.__CORVESSA_INTERNALS__.invoke("pty_write", { id: args[0], data: args[1] + "\\r" });
     const t1 = await shown;
     await new Promise((r) => setTimeout(r, 500));
     return { ms: t1 - t0, chars: window.__bench.count[args[0]], tail: rows.innerText };`,
    id,
    cmd,
    mark,
  );
  // The terminal turns each newline into CR LF; the echoed command and the prompt come with it.
  const expected = cmd.length + 2 + LINES * (LINE + 1) + (mark.length + 2) + 2;
  const lastLine = lineOf(LINES - 1).trimEnd();
  return { ...result, expected, lastShown: result.tail.split("\n").some((l) => l.trimEnd() === lastLine) };
}

async function memoryRun(id) {
  return page(
    `const body = document.querySelector('.react-flow__node[data-id="${id}"] .term-body');
     const host = document.createElement("div");
     host.style.cssText = "position:fixed;left:60px;top:60px;z-index:9999;background:#14110f;width:" + body.offsetWidth + "px;height:" + body.offsetHeight + "px";
     document.body.appendChild(host);
     const term = new window.Terminal(args[0]);
     const fit = new window.FitAddon.FitAddon();
     term.loadAddon(fit);
     term.loadAddon(new window.WebLinksAddon.WebLinksAddon());
     term.loadAddon(new window.Unicode11Addon.Unicode11Addon());
     term.unicode.activeVersion = "11";
     term.open(host);
     fit.fit();
     const line = ${LINE_JS};
     // The same bytes the console received, in pieces of about the size the session sends.
     const pieces = [];
     let buf = "";
     for (let i = 0; i < ${LINES}; i++) {
       buf += line(i).replace("\\n", "\\r\\n");
       if (buf.length >= 65536) { pieces.push(buf); buf = ""; }
     }
     pieces.push(buf + "${MARK}\\r\\n");
     const rows = host.querySelector(".xterm-rows");
     const enc = new TextEncoder();
     const t0 = performance.now();
     const shown = window.__bench.watch(rows, "${MARK}");
     // The emulator refuses more than about 50 MB queued: keep a few pieces in flight, as
     // the session does.
     const inFlight = [];
     for (const p of pieces) {
       inFlight.push(new Promise((r) => term.write(enc.encode(p), r)));
       if (inFlight.length >= 16) await inFlight.shift();
     }
     const t1 = await shown;
     const size = [term.cols, term.rows];
     term.dispose();
     host.remove();
     return { ms: t1 - t0, size };`,
    JSON.parse(readFileSync(path.join(root, "ui", "terminals", "terminal-options.json"), "utf8")),
  );
}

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

// Keystroke to echo: each key is pressed through the driver; the page times it from its
// keydown in the terminal's input to the first change of the console's screen.
async function latency(id, n) {
  await page(
    `const rows = ${rowsOf(id)};
     const input = document.querySelector('.react-flow__node[data-id="${id}"] .xterm-helper-textarea');
     const L = (window.__bench.lat = { samples: [], pending: null });
     if (!window.__bench.latHooked) {
       window.__bench.latHooked = true;
       input.addEventListener("keydown", () => { const L = window.__bench.lat; if (!L.off) L.pending = { t: performance.now(), text: rows.textContent }; }, true);
       new MutationObserver(() => {
         const L = window.__bench.lat; const p = L.pending;
         if (p && rows.textContent !== p.text) { L.samples.push(performance.now() - p.t); L.pending = null; }
       }).observe(rows, { subtree: true, childList: true, characterData: true });
     }
     return true;`,
  );
  const input = await s.findElement(By.css(`.react-flow__node[data-id="${id}"] .xterm-helper-textarea`));
  for (let i = 1; i <= n; i++) {
    if (i % 40 === 0) {
      // A new line now and then, not timed: it may leave the screen's text as it was.
      await page("window.__bench.lat.off = true; return true;");
      await input.sendKeys(Key.ENTER);
      await new Promise((r) => setTimeout(r, 200));
      await page("window.__bench.lat.pending = null; window.__bench.lat.off = false; return true;");
    }
    await input.sendKeys("x");
    await until(() => s.executeScript("return window.__bench.lat.pending === null"), { interval: 5, timeout: 10_000, what: "the echo" });
    await new Promise((r) => setTimeout(r, 20 + Math.random() * 40));
  }
  return s.executeScript("return window.__bench.lat.samples");
}

try {
  await until(() => s.executeScript("return !!document.querySelector('.board-canvas')"), { what: "the board" });
  const flood = await newShell();
  const typist = await newShell();
  await s.findElement(By.css('.tool-rail [aria-label="Fit view"]')).click().catch(() => {});
  await page(PAGE_TOOLS);
  // The emulator and its add-ons as the interface bundles them, for the run from memory.
  const mods = path.join(root, "ui", "node_modules", "@xterm");
  for (const file of ["xterm/lib/xterm.js", "addon-fit/lib/addon-fit.js", "addon-web-links/lib/addon-web-links.js", "addon-unicode11/lib/addon-unicode11.js"]) {
    await s.executeScript(readFileSync(path.join(mods, file), "utf8"));
  }

  const live = [];
  const memory = [];
  const transport = [];
  for (let r = 0; r < rounds; r++) {
    const m = await memoryRun(flood);
    memory.push(m.ms);
    const l = await liveRun(flood, r + 1);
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
  console.log(`baseline, the same emulator fed from memory: ${(mib / (memMs / 1000)).toFixed(1)} MiB/s (median ${ms(memMs)})`);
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
