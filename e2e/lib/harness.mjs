// Starts what an end-to-end test needs: a private X server, WebKitWebDriver, and the real
// application with a temporary HOME, driven through the W3C WebDriver protocol.
import { spawn } from "node:child_process";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, it } from "node:test";
import { fileURLToPath } from "node:url";
import { Builder, By, Key } from "selenium-webdriver";

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, "..", "..");
export const artifacts = path.join(root, "e2e", "artifacts");

// Whether the interface is built: the application embeds ui/dist, and without it there is no
// board to test. `needsUi` is describe()'s options for a file that needs it.
export const uiBuilt = existsSync(path.join(root, "ui", "dist", "index.html"));
export const needsUi = { skip: !uiBuilt && "the interface is not built" };

export function appBinary() {
  const build = process.env.CORVESSA_BUILD_DIR || path.join(root, "build");
  return path.join(build, "corvessa");
}

// Generous limits: the suite must pass on a loaded two-core machine.
export const LONG = 60_000;

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.unref();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// Whether an error says that the WebDriver session is gone (the application ended, or the
// driver dropped its session): nothing the test waits for can come any more.
export function sessionLost(e) {
  if (!e) return false;
  if (e.name === "NoSuchSessionError") return true;
  return /NoSuchSessionError|no such session|session deleted/i.test(String(e.message ?? e));
}

// Polls until fn() answers something truthy; the answer is returned. A lost session ends the
// wait at once.
export async function until(fn, { timeout = LONG, interval = 50, what = "condition" } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      if (sessionLost(e)) throw new Error(`the session was lost while waiting for ${what}: ${e}`, { cause: e });
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${last}`);
    await new Promise((r) => setTimeout(r, interval));
  }
}

function startXvfb() {
  return new Promise((resolve, reject) => {
    const child = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1200x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "pipe", "pipe"],
    });
    let text = "";
    let errText = "";
    child.stderr.on("data", (d) => (errText += d));
    child.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve({ child, display: ":" + text.trim() });
    });
    child.on("exit", (code) => reject(new Error(`Xvfb ended (${code}): ${errText}`)));
    child.on("error", reject);
  });
}

// Whether GL on this machine is Mesa's software rasteriser: no GPU render node (a server, a
// CI container). There WebKit composites and paints the page through it, and its threads
// (ThreadedCompositor, SkiaGPUWorker) now and then crash the page's web process inside
// swrast_dri.so; the application reloads its page, but WebKitWebDriver ends its session with
// the page, and the test with it. Tests run WebKit without GL compositing there.
function softwareGlOnly() {
  try {
    return !readdirSync("/dev/dri").some((n) => n.startsWith("renderD"));
  } catch {
    return true;
  }
}

// The harnesses started and not yet stopped, for the failure report of testWithScreenshot.
const live = new Set();

// The last lines of a log, at most `max` characters of them.
function tail(text, lines = 60, max = 12_000) {
  const t = text.split("\n").slice(-lines).join("\n");
  return t.length > max ? t.slice(-max) : t;
}

function children(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").split(/\s+/).filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

function exeName(pid) {
  try {
    return path.basename(readlinkSync(`/proc/${pid}/exe`));
  } catch {
    return null;
  }
}

// The WebKit helper processes of the application `app` by kind: { web: [pids], network: [pids] }.
export function helperProcesses(app) {
  const kinds = { web: "WebKitWebProcess", network: "WebKitNetworkProcess" };
  const found = { web: [], network: [] };
  for (const pid of app ? children(app) : []) {
    for (const [kind, exe] of Object.entries(kinds)) if (exeName(pid) === exe) found[kind].push(pid);
  }
  return found;
}

export class Harness {
  // One X server and one driver per test file, with a fresh HOME. The HOME counts as
  // onboarded (no welcome dialog, no tour over the board) unless `firstRun` asks for a
  // first start. `engineDefaults` keeps WebKit's rendering as it is on this machine (for
  // benchmarks; see softwareGlOnly()).
  async start({ firstRun = false, engineDefaults = false } = {}) {
    this.home = mkdtempSync(path.join(tmpdir(), "corvessa-e2e-home-"));
    if (!firstRun) this.skipOnboarding();
    // Programs the application finds first on its PATH: a system opener that only writes
    // down what it was asked to open, and a login shell that keeps the PATH it is given
    // (the application takes its PATH from the login shell) and that consoles run.
    this.bin = path.join(this.home, "bin");
    this.opened = path.join(this.home, "opened.txt");
    mkdirSync(this.bin);
    writeFileSync(this.opened, "");
    writeFileSync(path.join(this.bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${this.opened}'\n`, {
      mode: 0o755,
    });
    // Asked for the PATH ("-l" "-i" "-c" script) it runs the script; as a console's shell it
    // is a plain interactive sh.
    writeFileSync(
      path.join(this.bin, "login-shell"),
      '#!/bin/sh\nif [ "$1" = -l ] && [ "$2" = -i ] && [ "$3" = -c ]; then exec /bin/sh -c "$4"; fi\nexec /bin/sh "$@"\n',
      { mode: 0o755 },
    );
    mkdirSync(artifacts, { recursive: true });
    this.xvfb = await startXvfb();
    this.port = await freePort();
    const env = {
      ...process.env,
      HOME: this.home,
      DISPLAY: this.xvfb.display,
      NO_AT_BRIDGE: "1",
      SHELL: path.join(this.bin, "login-shell"),
      PATH: `${this.bin}:${process.env.PATH}`,
    };
    delete env.XDG_DATA_HOME;
    delete env.XDG_CONFIG_HOME;
    delete env.XDG_CACHE_HOME;
    delete env.WAYLAND_DISPLAY;
    if (!engineDefaults && softwareGlOnly()) env.WEBKIT_DISABLE_COMPOSITING_MODE = "1";
    this.env = env;
    this.driverLog = "";
    this.driver = spawn("WebKitWebDriver", [`--port=${this.port}`], { env, stdio: ["ignore", "pipe", "pipe"] });
    this.driver.stdout.on("data", (d) => (this.driverLog += d));
    this.driver.stderr.on("data", (d) => (this.driverLog += d));
    const url = `http://127.0.0.1:${this.port}`;
    await until(async () => (await fetch(`${url}/status`)).ok, { what: "WebKitWebDriver" });
    this.url = url;
    live.add(this);
    return this;
  }

  // Starts the application and answers a selenium WebDriver session on it. A session that
  // does not start within `timeout` fails with the driver's log, instead of hanging the run.
  async open(args = [], { timeout = LONG } = {}) {
    const caps = {
      browserName: "Corvessa",
      "webkitgtk:browserOptions": { binary: appBinary(), args: ["--automation", ...args] },
    };
    const building = Promise.resolve(new Builder().usingServer(this.url).withCapabilities(caps).build());
    let timer;
    const limit = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`no WebDriver session started within ${timeout / 1000} s`)), timeout);
    });
    let session;
    try {
      session = await Promise.race([building, limit]);
    } catch (e) {
      // A session that comes after all is ended, so that it holds no application open.
      building.then((late) => late.quit()).catch(() => {});
      throw new Error(`${e.message}\n${this.diagnose()}`, { cause: e });
    } finally {
      clearTimeout(timer);
    }
    await session.manage().setTimeouts({ script: LONG, pageLoad: LONG, implicit: 0 });
    this.everOpened = true;
    this.helpersAtStart = this.helpers();
    this.session = session;
    return session;
  }

  // The application's WebKit helper processes by kind: { web: [pids], network: [pids] }.
  helpers() {
    return helperProcesses(this.appPid());
  }

  // A new session on the application that runs already, through a second driver connected to
  // its automation server: WebKitWebDriver drops its session when the page's web process (or
  // the network process) ends, while the application lives on and reloads its page.
  async reattach() {
    const app = this.appPid();
    assert.ok(app, "the application runs");
    const server = readFileSync(`/proc/${app}/environ`, "utf8")
      .split("\0")
      .find((v) => v.startsWith("WEBKIT_INSPECTOR_SERVER="))
      ?.slice("WEBKIT_INSPECTOR_SERVER=".length);
    assert.ok(server, "the application has an automation server");
    const port = await freePort();
    const driver = spawn("WebKitWebDriver", [`--port=${port}`, `--target=${server}`], { env: this.env, stdio: ["ignore", "pipe", "pipe"] });
    driver.stdout.on("data", (d) => (this.driverLog += d));
    driver.stderr.on("data", (d) => (this.driverLog += d));
    this.otherDrivers = [...(this.otherDrivers ?? []), driver];
    const url = `http://127.0.0.1:${port}`;
    await until(async () => (await fetch(`${url}/status`)).ok, { what: "the second WebKitWebDriver" });
    const session = await new Builder().usingServer(url).withCapabilities({ browserName: "Corvessa" }).build();
    await session.manage().setTimeouts({ script: LONG, pageLoad: LONG, implicit: 0 });
    this.helpersAtStart = this.helpers();
    this.session = session;
    return session;
  }

  // What a lost session leaves to go on: whether the driver and the application still run,
  // the application's web processes, and the end of the driver's log (which holds the
  // application's stderr).
  diagnose() {
    const out = [];
    const driver = this.driver;
    if (!driver) out.push("no WebKitWebDriver was started");
    else if (driver.exitCode !== null || driver.signalCode) out.push(`WebKitWebDriver ended (${driver.exitCode ?? driver.signalCode})`);
    else out.push(`WebKitWebDriver runs (pid ${driver.pid})`);
    const app = this.appPid();
    if (!app) out.push("no application process runs");
    else {
      const state = (() => {
        try {
          return readFileSync(`/proc/${app}/stat`, "utf8").replace(/^.*\) /, "").split(" ")[0];
        } catch {
          return "?";
        }
      })();
      out.push(`the application runs (pid ${app}, state ${state})`);
      // Which helper ended since the session started: WebKitWebDriver drops the session
      // when the page's web process or the network process ends.
      const now = this.helpers();
      for (const kind of ["web", "network"]) {
        const before = this.helpersAtStart?.[kind] ?? [];
        const gone = before.filter((p) => !now[kind].includes(p));
        out.push(`${kind} process: ${now[kind].join(", ") || "none"}` + (gone.length ? ` (ended since the session started: ${gone.join(", ")})` : ""));
      }
    }
    out.push("--- the end of the driver's log ---", tail(this.driverLog ?? ""), "---");
    return out.join("\n");
  }

  async stop() {
    live.delete(this);
    for (const child of [...(this.otherDrivers ?? []), this.driver, this.xvfb && this.xvfb.child]) {
      if (child && child.exitCode === null) {
        child.kill("SIGTERM");
        await new Promise((r) => {
          const t = setTimeout(() => {
            child.kill("SIGKILL");
            r();
          }, 5000);
          child.on("exit", () => {
            clearTimeout(t);
            r();
          });
        });
      }
    }
    if (this.home) rmSync(this.home, { recursive: true, force: true });
  }

  // The application's process (a child of the WebDriver), or null when none runs.
  appPid() {
    const binary = realpathSync(appBinary());
    const queue = this.driver ? children(this.driver.pid) : [];
    while (queue.length) {
      const pid = queue.shift();
      try {
        if (readlinkSync(`/proc/${pid}/exe`) === binary) return pid;
      } catch {
        // gone meanwhile
      }
      queue.push(...children(pid));
    }
    return null;
  }

  // Ends the application as the system does (SIGTERM, as on logging out) and waits until it
  // has exited; the WebDriver session is gone with it.
  async terminateApp() {
    const pid = this.appPid();
    assert.ok(pid, "the application runs");
    process.kill(pid, "SIGTERM");
    await until(() => !existsSync(`/proc/${pid}`) || readFileSync(`/proc/${pid}/stat`, "utf8").split(" ")[2] === "Z", {
      what: "the application to exit",
    });
  }

  // The URLs the application handed to the system opener so far.
  openedUrls() {
    return readFileSync(this.opened, "utf8").split("\n").filter(Boolean);
  }

  appDataDir() {
    return path.join(this.home, ".local", "share", "dev.corvessa.app");
  }

  // The file the application keeps a state document in (state_save / state_load by key).
  stateFile(key) {
    return path.join(this.appDataDir(), "state", `${key}.json`);
  }

  // Writes a state document, as the application would find it at its start.
  writeState(key, value) {
    mkdirSync(path.dirname(this.stateFile(key)), { recursive: true });
    writeFileSync(this.stateFile(key), JSON.stringify(value));
  }

  // Marks the welcome and the tour as done, so that nothing covers the board (what start()
  // does unless asked for a first start).
  skipOnboarding() {
    this.writeState("onboarding", { tourDone: true, version: 1, welcomeDone: true });
  }

  // Puts a program (a script, its first line naming its interpreter) on the application's
  // PATH ahead of the system's: a fake agent or LLM CLI.
  fake(name, script) {
    writeFileSync(path.join(this.bin, name), script, { mode: 0o755 });
  }

  // Consoles run bash, whose line editor takes a bracketed paste as typed text, as agent CLIs
  // do (plain /bin/sh would type the paste markers); login commands still go through /bin/sh.
  bashConsoles() {
    writeFileSync(
      path.join(this.bin, "login-shell"),
      '#!/bin/sh\nif [ "$1" = -l ] && [ "$2" = -i ] && [ "$3" = -c ]; then exec /bin/sh -c "$4"; fi\nexec /bin/bash --noprofile --norc -i\n',
      { mode: 0o755 },
    );
  }
}

// Runs a script in the page that calls its last argument with a result; the result or a
// thrown error comes back as {ok, value}.
export async function inPage(session, body, ...args) {
  return session.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     Promise.resolve().then(() => (async (...args) => { ${body} })(...args))
       .then((value) => done({ ok: true, value }), (error) => done({ ok: false, value: error, type: typeof error }));`,
    ...args,
  );
}

// Saves a screenshot of the session under e2e/artifacts/ (for failures).
export async function screenshot(session, name) {
  try {
    const png = await session.takeScreenshot();
    const file = path.join(artifacts, name.replace(/[^A-Za-z0-9._-]+/g, "_") + ".png");
    writeFileSync(file, png, "base64");
    return file;
  } catch {
    return null;
  }
}

// A test case that saves a screenshot named "{prefix}-{name}" when it fails; `session` gives
// the current WebDriver session (none yet is fine). Called as test(name, fn) or
// test(name, options, fn), options as it() takes them.
export function testWithScreenshot(it, prefix, session) {
  return (name, opts, fn) => {
    if (typeof opts === "function") [opts, fn] = [{}, opts];
    return it(name, opts, async () => {
      try {
        await fn();
      } catch (e) {
        const s = session();
        const file = s && (await screenshot(s, `${prefix}-${name}`));
        if (file) console.error(`screenshot: ${file}`);
        // A lost session or a vanished application: say what became of them.
        for (const h of live) if (sessionLost(e) || (h.everOpened && !h.appPid())) console.error(h.diagnose());
        throw e;
      }
    });
  };
}

// A test file's application, wired into the file's before and after hooks (call it inside
// the file's describe()). Before the tests: a harness on a fresh HOME (a first start if
// `firstRun`), the scripts of `fakes` ({ name: script }) on its PATH, bash consoles if
// `bash`, then `prepare(h)` for what else the HOME holds before the
// application starts (a repository, a board, a local server); then, unless `open` is false,
// the application opened and its board awaited (`board`: boardShown's options, or false for
// no wait), and `opened(session)` called with the session. After them: the current session
// ended, `cleanup()` and the harness stopped. Answers the harness and the file's test(),
// which saves a screenshot named after `prefix` when it fails.
export function suiteSession(prefix, options = {}) {
  const { firstRun = false, fakes = {}, bash = false, prepare, open = true, board = {}, opened, cleanup } = options;
  const h = new Harness();
  before(async () => {
    await h.start({ firstRun });
    for (const [name, script] of Object.entries(fakes)) h.fake(name, script);
    if (bash) h.bashConsoles();
    if (prepare) await prepare(h);
    if (!open) return;
    const session = await h.open();
    if (board) await boardShown(session, board);
    if (opened) await opened(session);
  });
  after(async () => {
    if (h.session) await h.session.quit().catch(() => {});
    if (cleanup) await cleanup();
    await h.stop();
  });
  return { h, test: testWithScreenshot(it, prefix, () => h.session) };
}

// A web server on the loopback interface that answers every request with a small page named
// `name`, its path in <p id="{name}">; `seen(req)` hears of each request. Answers the server
// once it listens.
export async function loopbackPage(name, seen = () => {}) {
  const server = createHttpServer((req, res) => {
    seen(req);
    res.setHeader("Content-Type", "text/html");
    res.end(`<!doctype html><title>${name}</title><p id="${name}">${req.url}</p>`);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return server;
}

// Waits until the page has loaded (for what needs the page but not the board).
export function pageLoaded(session) {
  return until(() => session.executeScript("return document.readyState === 'complete'"), { what: "the page" });
}

// Presses keys together, the last one among the others held down: chord(s, Key.CONTROL, "t").
export async function chord(session, ...keys) {
  let a = session.actions({ async: true });
  for (const k of keys.slice(0, -1)) a = a.keyDown(k);
  a = a.sendKeys(keys.at(-1));
  for (const k of keys.slice(0, -1).reverse()) a = a.keyUp(k);
  await a.perform();
}

// Clears a text field, types into it, and does both again until the field holds exactly that
// text: a controlled field that re-renders between the clear and the typing gets its old value
// back in front of the new one.
export async function retype(el, text) {
  await until(
    async () => {
      await el.clear();
      await el.sendKeys(text);
      return (await el.getAttribute("value")) === text;
    },
    { what: `the field to hold ${JSON.stringify(text)}` },
  );
}

// Calls a command of the application through the page's bridge; answers {ok, value}.
export function commandResult(session, cmd, args = {}, options) {
  return inPage(session, "return window.__CORVESSA_INTERNALS__.invoke(args[0], args[1], args[2] || undefined);", cmd, args, options || null);
}

// Calls a command that must succeed; answers its value.
export async function command(session, cmd, args = {}) {
  const r = await commandResult(session, cmd, args);
  assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r.value)}`);
  return r.value;
}

// Waits until the window shows the board: its canvas is in the layout, the splash has gone
// and the chrome (which follows the board's first frame) is there; `also` names an element
// that must be there too (the empty board's panel, say).
export function boardShown(session, { also = null, what = "the board" } = {}) {
  return until(
    () =>
      session.executeScript(
        "return !!document.querySelector('.app[data-chrome] .stage .board-canvas') && !document.querySelector('.splash') && (!arguments[0] || !!document.querySelector(arguments[0]))",
        also,
      ),
    { what },
  );
}

// The terminal cards as the page shows them: id, name, status pill and tooltip, and the text
// on the terminal's screen.
export const READ_CARDS = `
  return [...document.querySelectorAll(".react-flow__node-terminal")].map((n) => ({
    id: n.dataset.id,
    name: n.querySelector(".term-name")?.textContent,
    pill: n.querySelector(".term-pill")?.textContent,
    tooltip: n.querySelector(".term-pill")?.title,
    screen: n.querySelector(".xterm-rows")?.innerText ?? null,
  }));`;

export function readCards(session) {
  return session.executeScript(READ_CARDS);
}

// Waits until the view has not moved for three looks in a row: a card added from the rail
// is brought to the middle by a 300 ms pan, and a press during the pan lands on whatever
// has moved under the point it was aimed at.
export async function viewAtRest(session, what = "the view at rest") {
  let last = "";
  let still = 0;
  await until(
    async () => {
      const now = await session.executeScript("return getComputedStyle(document.querySelector('.react-flow__viewport')).transform");
      still = now === last ? still + 1 : 0;
      last = now;
      return still >= 2;
    },
    { interval: 200, what },
  );
}

// A button of the left rail, by its label.
export function railButton(session, label) {
  return session.findElement(By.css(`.tool-rail [aria-label="${label}"]`));
}

// Adds a card from the left rail and waits until the pan that brings it to the middle of the
// view has come to rest, so that the next press lands on what it is aimed at.
export async function addCard(session, label) {
  await railButton(session, label).click();
  await viewAtRest(session, `the view brought to the new ${label} card`);
}

// Fits the board into the view from the rail and waits until the view is at rest.
export async function fitView(session) {
  await railButton(session, "Fit view").click();
  await viewAtRest(session, "the fitted view");
}

// Opens the new-console dialog with its shortcut.
export async function openConsoleDialog(session) {
  await chord(session, Key.CONTROL, Key.SHIFT, "t");
  await until(() => session.executeScript("return !!document.querySelector('.modal.new-console')"), { what: "the new-console dialog" });
}

// Chooses the CLI of the console in the open new-console dialog, by its chip's name.
export function chooseCli(session, name) {
  return session.findElement(By.xpath(`//button[contains(@class,'cli-chip')][contains(., '${name}')]`)).click();
}

// Starts the console of the open new-console dialog; answers the id of its new card.
export async function launchConsole(session, what = "the new card") {
  const known = new Set((await readCards(session)).map((c) => c.id));
  await session.findElement(By.css(".modal-foot .pill-btn.primary")).click();
  return until(async () => (await readCards(session)).find((c) => !known.has(c.id))?.id, { what });
}

// Starts one console of the named CLI from the new-console dialog; answers its card's id.
export async function newConsole(session, cli) {
  await openConsoleDialog(session);
  await chooseCli(session, cli);
  return launchConsole(session, `the ${cli} card`);
}
