// Pieces the console benchmarks share: the flood text, shell consoles made through the
// interface, page tools (output counters, screen watches, frame-gap recorders, a per-stage
// frame profile), the same emulator fed from memory, and keystroke-to-echo timing.
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { chord, inPage, root, until } from "../../e2e/lib/harness.mjs";

// The WebDriver client is installed with the end-to-end tests.
export const { By, Key } = createRequire(path.join(root, "e2e", "package.json"))("selenium-webdriver");

export const LINE = 64; // bytes per line, newline included
export const LINES = (64 * 1024 * 1024) / LINE;
export const MARK = "END-OF-BENCH";
/** How long after the mark shows a flood's result is taken (what comes after it arrives). */
export const RESULT_WAIT_MS = 500;

// The same text on disk and in the page: numbered lines of 63 characters and a newline.
const LINE_JS = `(i) => { const n = String(i).padStart(8, "0"); return n + " " + "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTU".slice(0, ${LINE - 10}) + "\\n"; }`;
export const lineOf = eval(LINE_JS);

export const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
export const median = (xs) => pct(xs, 50);
export const ms = (x) => `${x.toFixed(1)} ms`;
export const range = (xs, f = (x) => x.toFixed(0)) => `${f(Math.min(...xs))}–${f(Math.max(...xs))}`;

/** Writes the 64 MiB flood text into the harness's HOME and answers its path. */
export function writeFloodFile(h) {
  const data = path.join(h.home, "data.txt");
  const parts = [];
  for (let i = 0; i < LINES; i++) parts.push(lineOf(i));
  writeFileSync(data, parts.join(""));
  return data;
}

/** What the terminal shows for the flood of `cmd` ending in `mark`: characters and the last line. */
export function expectedChars(cmd, mark) {
  // The terminal turns each newline into CR LF; the echoed command and the prompt come with it.
  return cmd.length + 2 + LINES * (LINE + 1) + (mark.length + 2) + 2;
}
export const lastLine = () => lineOf(LINES - 1).trimEnd();

export const rowsOf = (id) => `document.querySelector('.react-flow__node[data-id="${id}"] .xterm-rows')`;

// In the page: a counter of output characters per console and the time its last output
// arrived (a listener that holds nothing back), a watch for a text on a console's screen, and a frame-gap recorder.
const PAGE_TOOLS = `
  const B = (window.__bench = window.__bench || {});
  if (!B.count) {
    B.count = {};
    B.arrived = {};
    const handler = window.__CORVESSA_INTERNALS__.transformCallback((env) => {
      const p = env.payload; B.count[p.id] = (B.count[p.id] || 0) + p.data.length;
      B.arrived[p.id] = performance.now();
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
    const rec = { max: 0, gaps: 0, all: [], last: performance.now(), on: true };
    const step = (t) => { const g = t - rec.last; rec.last = t; rec.all.push(g); if (g > rec.max) rec.max = g; rec.gaps++; if (rec.on) requestAnimationFrame(step); };
    requestAnimationFrame(step);
    return rec;
  };
  return true;`;

// In the page: where each frame's time goes. The page's timers (the emulator parses output
// in timer tasks) and frame callbacks (the emulator builds its rows in one) are timed as they
// run; a message posted from the frame's callbacks arrives once the engine has done the
// frame's style, layout and painting, so the time until it counts as the engine's drawing.
// The rest of a frame's gap is what is not timed here: event delivery from the native side,
// promise continuations, garbage collection and idle time.
export const PROFILE_TOOLS = `
  const B = (window.__bench = window.__bench || {});
  if (!B.prof) {
    const P = (B.prof = { on: false, frames: [], cur: null, inTask: false });
    const fresh = (t) => ({ at: t, raf: 0, timers: 0, nTimers: 0, nWaited: 0, draw: 0, rafEnd: 0, posted: false, during: 0 });
    const ch = new MessageChannel();
    ch.port1.onmessage = () => {
      const f = P.cur;
      if (f && f.rafEnd) { f.draw += Math.max(0, performance.now() - f.rafEnd - f.during); f.rafEnd = 0; }
    };
    // A timer set to wait (not one that only yields) counts as "waited" in its frame: the
    // output pump's wait for a frame that did not come in time is one.
    const timed = (fn, kind, waited = false) => function (...a) {
      if (waited && P.cur) P.cur.nWaited++;
      if (!P.on || P.inTask) return fn.apply(this, a);
      P.inTask = true;
      const t0 = performance.now();
      try { return fn.apply(this, a); } finally {
        P.inTask = false;
        const d = performance.now() - t0;
        const f = P.cur;
        if (f) {
          if (kind === "raf") { f.raf += d; f.rafEnd = performance.now(); f.during = 0; if (!f.posted) { f.posted = true; ch.port2.postMessage(0); } }
          else { f.timers += d; f.nTimers++; if (f.rafEnd) f.during += d; }
        }
      }
    };
    const st = window.setTimeout.bind(window);
    window.setTimeout = (fn, ms, ...rest) => st(typeof fn === "function" ? timed(fn, "timer", ms >= 10) : fn, ms, ...rest);
    const raf = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (fn) => raf(timed((t) => fn(t), "raf"));
    const step = () => {
      if (P.on) {
        const t = performance.now();
        if (P.cur) { P.cur.gap = t - P.cur.at; P.frames.push(P.cur); }
        P.cur = fresh(t);
        P.cur.rafEnd = t; P.cur.posted = true; ch.port2.postMessage(0);
      }
      raf(step);
    };
    raf(step);
  }
  B.profile = (on) => {
    const P = B.prof;
    P.on = on; P.cur = null;
    if (on) { P.frames = []; return true; }
    const frames = P.frames.map(({ gap, raf, timers, nTimers, nWaited, draw }) => ({ gap, raf, timers, nTimers, nWaited, draw, rest: Math.max(0, gap - raf - timers - draw) }));
    P.frames = [];
    return frames;
  };
  return true;`;

/** The page helpers of one WebDriver session. */
export function consoles(s) {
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
    await until(() => s.executeScript(`return /(^|\\n)[#$]\\s/.test(${rowsOf(id)}?.innerText ?? "")`), { what: "the prompt" });
    return id;
  };
  const write = (id, text) => page(`return window.__CORVESSA_INTERNALS__.invoke("pty_write", { id: args[0], data: args[1] });`, id, text);

  /** Installs the page tools and the emulator with its add-ons as the interface bundles them. */
  const setUp = async () => {
    await page(PAGE_TOOLS);
    const mods = path.join(root, "ui", "node_modules", "@xterm");
    for (const file of ["xterm/lib/xterm.js", "addon-fit/lib/addon-fit.js", "addon-web-links/lib/addon-web-links.js", "addon-unicode11/lib/addon-unicode11.js"]) {
      await s.executeScript(readFileSync(path.join(mods, file), "utf8"));
    }
    // The interface's output pump, built from its source, for the paced baseline.
    const esbuild = createRequire(path.join(root, "ui", "package.json"))("esbuild");
    const pump = esbuild.buildSync({
      entryPoints: [path.join(root, "ui", "terminals", "outputPump.ts")],
      bundle: true,
      format: "iife",
      globalName: "__benchPump",
      target: "es2022",
      write: false,
    });
    await s.executeScript(pump.outputFiles[0].text.replace(/\bvar __benchPump\b/, "window.__benchPump"));
  };

  // In the page: the prototype of the interface's emulator class, from its chunk `chunk` (an
  // instance is made and disposed to reach it; the chunk exports only the factory).
  const EMULATOR_CLASS = `async (chunk) => {
    const { createXterm } = await import("./assets/" + chunk);
    const probe = createXterm().term;
    probe.dispose();
    return Object.getPrototypeOf(probe);
  }`;

  // The interface's own emulator chunk in ui/dist (what the page imports for its consoles), or
  // null when there is none.
  const emulatorChunk = () => readdirSync(path.join(root, "ui", "dist", "assets")).find((f) => /^xterm-[\w-]+\.js$/.test(f)) ?? null;

  // Makes the emulator of the console `id` (the interface's own instance, in its card) reachable
  // from the page's tools: the write of the emulator class is wrapped, through the interface's
  // own chunk, until that console's emulator is next given output (an empty command line is
  // typed for it), and put back then.
  const reachEmulator = async (id) => {
    const chunk = emulatorChunk();
    if (!chunk) throw new Error("no emulator chunk in ui/dist");
    const r = await s.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const [id, chunk] = arguments;
       (async () => {
         const B = window.__bench;
         B.emulators = B.emulators || {};
         if (B.emulators[id]) return true;
         const proto = await (${EMULATOR_CLASS})(chunk);
         const write = proto.write;
         try {
           await new Promise((resolve, reject) => {
             const timer = setTimeout(() => reject(new Error("the console's emulator was given no output")), 10000);
             proto.write = function (...a) {
               if (this.element && this.element.closest(".react-flow__node")?.dataset.id === id) {
                 B.emulators[id] = this;
                 clearTimeout(timer);
                 resolve();
               }
               return write.apply(this, a);
             };
             window.__CORVESSA_INTERNALS__.invoke("pty_write", { id, data: "\\r" }).catch(reject);
           });
         } finally {
           proto.write = write;
         }
         return true;
       })().then(done, (e) => done({ error: String(e) }));`,
      id,
      chunk,
    );
    if (r && r.error) throw new Error(`in the page: ${r.error}`);
  };

  // An emulator fed the flood's text from memory, in pieces of the size the session sends.
  //  - `own`: the console's own emulator (the interface's instance in the card of `id`, reached
  //    with reachEmulator): the same code, state, size and screen as the console's flood, so
  //    that what differs from a console's flood is the way from the session into the page
  //    alone.
  //  - otherwise a separate copy of the same xterm.js build from ui/node_modules, with the same
  //    options and add-ons, in the card of `id`, over its own, at its size. The engine compiles
  //    each copy of the code for what that copy has been fed; this one is only ever fed the
  //    flood's plain lines.
  // `paced`: through the interface's own output pump, which writes in slices that leave the
  // page its frames, as a console's output is written; otherwise at the emulator's own pace
  // (it parses in tasks of its own and the engine draws between them when it can, which
  // during a flood is seldom).
  const memoryRun = (id, { paced = false, own = false } = {}) =>
    page(
      `const consoleHost = document.querySelector('.react-flow__node[data-id="${id}"] .xterm-host');
       let term, host;
       if (args[2]) {
         term = window.__bench.emulators?.[${JSON.stringify(id)}];
         if (!term) throw new Error("the console's emulator was not reached");
         host = consoleHost;
       } else {
         host = document.createElement("div");
         host.className = "xterm-host";
         host.style.cssText = "position:absolute;z-index:1;background:#14110f;left:" + consoleHost.offsetLeft + "px;top:" + consoleHost.offsetTop + "px;width:" + consoleHost.offsetWidth + "px;height:" + consoleHost.offsetHeight + "px";
         consoleHost.parentElement.appendChild(host);
         term = new window.Terminal(args[0]);
         const fit = new window.FitAddon.FitAddon();
         term.loadAddon(fit);
         term.loadAddon(new window.WebLinksAddon.WebLinksAddon());
         term.loadAddon(new window.Unicode11Addon.Unicode11Addon());
         term.unicode.activeVersion = "11";
         term.open(host);
         fit.fit();
       }
       const line = ${LINE_JS};
       // The same text the console received (a console takes its output as text), ending in a
       // mark of this run's own.
       const mark = "${MARK}-memory-" + (window.__bench.memoryRuns = (window.__bench.memoryRuns || 0) + 1) + "-end";
       const pieces = [];
       let buf = "";
       for (let i = 0; i < ${LINES}; i++) {
         buf += line(i).replace("\\n", "\\r\\n");
         if (buf.length >= 65536) { pieces.push(buf); buf = ""; }
       }
       pieces.push(buf + mark + "\\r\\n");
       const rows = host.querySelector(".xterm-rows");
       const pump = args[1] ? window.__benchPump.createOutputPump({ requestFrame: (fn) => requestAnimationFrame(() => fn()) }) : null;
       const write = pump ? (p) => pump.push(term, p) : (p) => new Promise((r) => term.write(p, r));
       const t0 = performance.now();
       const frames = window.__bench.frames();
       if (window.__bench.profileNext) window.__bench.profile(true);
       const shown = window.__bench.watch(rows, mark);
       // The emulator refuses more than about 50 MB queued: keep a few pieces in flight, as
       // the session does.
       const inFlight = [];
       for (const p of pieces) {
         inFlight.push(write(p));
         if (inFlight.length >= 16) await inFlight.shift();
       }
       const t1 = await shown;
       frames.on = false;
       const size = [term.cols, term.rows];
       if (!args[2]) {
         term.dispose();
         host.remove();
       }
       return { ms: t1 - t0, size, frames: { max: frames.max, gaps: frames.gaps } };`,
      JSON.parse(readFileSync(path.join(root, "ui", "terminals", "terminal-options.json"), "utf8")),
      paced,
      own,
    );

  // Keystroke to echo: the page times each key from its keydown in the terminal's input to
  // the first change of the console's screen, and splits it at the echo's arrival in the page
  // (the way there and back through the native side, then the page's own part).
  // `hookLatency` installs the timing once; `typeKeys` presses keys through the driver until
  // `n` are timed or `stop()` answers true, and answers the times with their two parts.
  const hookLatency = (id) =>
    page(
      `const rows = ${rowsOf(id)};
       const input = document.querySelector('.react-flow__node[data-id="${id}"] .xterm-helper-textarea');
       window.__bench.lat = { samples: [], there: [], pending: null };
       if (!window.__bench.latHooked) {
         window.__bench.latHooked = true;
         input.addEventListener("keydown", () => { const L = window.__bench.lat; if (!L.off) L.pending = { t: performance.now(), text: rows.textContent }; }, true);
         new MutationObserver(() => {
           const L = window.__bench.lat; const p = L.pending;
           if (p && rows.textContent !== p.text) {
             const now = performance.now();
             const at = window.__bench.arrived[args[0]];
             L.samples.push(now - p.t);
             L.there.push(at >= p.t ? at - p.t : now - p.t);
             L.pending = null;
           }
         }).observe(rows, { subtree: true, childList: true, characterData: true });
       }
       return true;`,
      id,
    );
  const typeKeys = async (id, n, stop = async () => false) => {
    await hookLatency(id);
    const input = await s.findElement(By.css(`.react-flow__node[data-id="${id}"] .xterm-helper-textarea`));
    for (let i = 1; i <= n && !(await stop()); i++) {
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
    const { samples, there } = await s.executeScript("return window.__bench.lat");
    return Object.assign(samples, { there, page: samples.map((x, i) => x - there[i]) });
  };

  // A flood through the console `id`: `cat` of the flood file and a mark after it, timed from
  // the command to the moment the mark shows on the console's screen. `startFlood` returns
  // at once (the driver stays free for keys); `floodResult` waits for the end and checks that
  // every character arrived and the last line is on the screen.
  // The command that prints the flood and then its mark (the mark spelt so that the command's
  // echo does not show it).
  const floodCommand = (file, tag) => ({ cmd: `cat ${file}; printf 'END-OF-%s\\n' BENCH-${tag}`, mark: `${MARK}-${tag}` });
  const startFlood = async (id, file, tag) => {
    const { cmd, mark } = floodCommand(file, tag);
    await page(
      `window.__bench.count[args[0]] = 0;
       const rows = ${rowsOf(id)};
       const t0 = performance.now();
       const shown = window.__bench.watch(rows, args[2]);
       const run = (window.__bench.run = { done: false });
       window.__CORVESSA_INTERNALS__.invoke("pty_write", { id: args[0], data: args[1] + "\\r" });
       shown.then(async (t1) => {
         await new Promise((r) => setTimeout(r, ${RESULT_WAIT_MS}));
         Object.assign(run, { done: true, ms: t1 - t0, chars: window.__bench.count[args[0]], tail: rows.innerText });
         run.ended?.();
       });
       return true;`,
      id,
      cmd,
      mark,
    );
    return { cmd, mark };
  };
  // How much of a flood has reached the page and is not on the screen yet, sampled at each
  // frame: the characters counted on arrival less the position of the first line on the
  // screen (the lines are numbered). Small most of the time: the page waits for output;
  // near the session's flow window: the page is what holds the flood back.
  const startBacklog = (id) =>
    page(
      `const rows = ${rowsOf(id)};
       const L = (window.__bench.backlog = { on: true, kib: [] });
       const step = () => {
         const m = /([0-9]{8}) /.exec(rows.firstChild?.textContent ?? "");
         if (m) L.kib.push(((window.__bench.count[args[0]] || 0) - Number(m[1]) * ${LINE + 1}) / 1024);
         if (L.on) requestAnimationFrame(step);
       };
       requestAnimationFrame(step);
       return true;`,
      id,
    );
  const stopBacklog = () => page("window.__bench.backlog.on = false; return window.__bench.backlog.kib;");
  const floodDone = () => s.executeScript("return window.__bench.run.done");
  // Waits in the page for the end of the flood: one call, not a poll every so often, which
  // would take the page's time from what is measured.
  const floodResult = async ({ cmd, mark }) => {
    await s.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const run = window.__bench.run;
      if (run.done) done(true);
      else run.ended = () => done(true);`);
    const r = await s.executeScript("return window.__bench.run");
    const expected = expectedChars(cmd, mark);
    return { ...r, expected, lastShown: r.tail.split("\n").some((l) => l.trimEnd() === lastLine()) };
  };
  const liveRun = async (id, file, tag) => floodResult(await startFlood(id, file, tag));
  // The path alone: the same flood while every console's emulator takes each piece without
  // parsing it (its class's write is replaced for the time of the run, through the interface's
  // own emulator chunk), so that what is timed is the way from the session into the page.
  // Answers the time until the last character arrived and the characters counted beside those
  // expected, or null when the chunk is not there.
  const pathRun = async (id, file, tag) => {
    const chunk = emulatorChunk();
    if (!chunk) return null;
    const { cmd, mark } = floodCommand(file, tag);
    return s.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const [id, cmd, expected, chunk] = arguments;
       (async () => {
         const B = window.__bench;
         const proto = await (${EMULATOR_CLASS})(chunk);
         const write = proto.write;
         proto.write = function (data, callback) { queueMicrotask(callback); };
         try {
           B.count[id] = 0;
           const t0 = performance.now();
           await window.__CORVESSA_INTERNALS__.invoke("pty_write", { id, data: cmd + "\\r" });
           // Until every character has come, or none has for ten seconds.
           while ((B.count[id] || 0) < expected && performance.now() - (B.arrived[id] ?? t0) < 10000) await new Promise((r) => setTimeout(r, 20));
           done({ ms: B.arrived[id] - t0, chars: B.count[id], expected });
         } finally {
           proto.write = write;
         }
       })().catch((e) => done({ error: String(e) }));`,
      id,
      cmd,
      expectedChars(cmd, mark),
      chunk,
    );
  };

  return { page, newShell, write, setUp, reachEmulator, memoryRun, typeKeys, startFlood, floodDone, floodResult, liveRun, pathRun, startBacklog, stopBacklog };
}
