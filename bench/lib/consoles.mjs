// Pieces the console benchmarks share: the flood text, shell consoles made through the
// interface, page tools (output counters, screen watches, frame-gap recorders), the same
// emulator fed from memory, and keystroke-to-echo timing.
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { chord, inPage, root, until } from "../../e2e/lib/harness.mjs";

// The WebDriver client is installed with the end-to-end tests.
export const { By, Key } = createRequire(path.join(root, "e2e", "package.json"))("selenium-webdriver");

export const LINE = 64; // bytes per line, newline included
export const LINES = (64 * 1024 * 1024) / LINE;
export const MARK = "END-OF-BENCH";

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
    const rec = { max: 0, gaps: 0, all: [], last: performance.now(), on: true };
    const step = (t) => { const g = t - rec.last; rec.last = t; rec.all.push(g); if (g > rec.max) rec.max = g; rec.gaps++; if (rec.on) requestAnimationFrame(step); };
    requestAnimationFrame(step);
    return rec;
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
  };

  // The same emulator (the same xterm.js build, options and add-ons, at the size of the
  // console `id`, in the same web view) fed the flood's bytes from memory.
  const memoryRun = (id) =>
    page(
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

  // Keystroke to echo: the page times each key from its keydown in the terminal's input to
  // the first change of the console's screen. `hookLatency` installs the timing once;
  // `typeKeys` presses keys through the driver until `n` are timed or `stop()` answers true.
  const hookLatency = (id) =>
    page(
      `const rows = ${rowsOf(id)};
       const input = document.querySelector('.react-flow__node[data-id="${id}"] .xterm-helper-textarea');
       window.__bench.lat = { samples: [], pending: null };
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
    return s.executeScript("return window.__bench.lat.samples");
  };

  // A flood through the console `id`: `cat` of the flood file and a mark after it, timed from
  // the command to the moment the mark shows on the console's screen. `startFlood` returns
  // at once (the driver stays free for keys); `floodResult` waits for the end and checks that
  // every character arrived and the last line is on the screen.
  const startFlood = async (id, file, tag) => {
    const mark = `${MARK}-${tag}`;
    const cmd = `cat ${file}; printf 'END-OF-%s\\n' BENCH-${tag}`;
    await page(
      `window.__bench.count[args[0]] = 0;
       const rows = ${rowsOf(id)};
       const t0 = performance.now();
       const shown = window.__bench.watch(rows, args[2]);
       const run = (window.__bench.run = { done: false });
       window.__CORVESSA_INTERNALS__.invoke("pty_write", { id: args[0], data: args[1] + "\\r" });
       shown.then(async (t1) => {
         await new Promise((r) => setTimeout(r, 500));
         Object.assign(run, { done: true, ms: t1 - t0, chars: window.__bench.count[args[0]], tail: rows.innerText });
       });
       return true;`,
      id,
      cmd,
      mark,
    );
    return { cmd, mark };
  };
  const floodDone = () => s.executeScript("return window.__bench.run.done");
  const floodResult = async ({ cmd, mark }) => {
    await until(floodDone, { interval: 100, timeout: 600_000, what: "the end of the flood" });
    const r = await s.executeScript("return window.__bench.run");
    const expected = expectedChars(cmd, mark);
    return { ...r, expected, lastShown: r.tail.split("\n").some((l) => l.trimEnd() === lastLine()) };
  };
  const liveRun = async (id, file, tag) => floodResult(await startFlood(id, file, tag));

  return { page, newShell, write, setUp, memoryRun, typeKeys, startFlood, floodDone, floodResult, liveRun };
}
