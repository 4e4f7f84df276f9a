// Starts what an end-to-end test needs: a private X server, WebKitWebDriver, and the real
// application with a temporary HOME, driven through the W3C WebDriver protocol.
import { spawn } from "node:child_process";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, mkdirSync, readFileSync, readlinkSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Builder } from "selenium-webdriver";

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, "..", "..");
export const artifacts = path.join(root, "e2e", "artifacts");

export function appBinary() {
  const build = process.env.CORVESSA_BUILD_DIR || path.join(root, "build");
  return path.join(build, "corvessa");
}

// Generous limits: the suite must pass on a loaded two-core machine.
export const LONG = 60_000;

function freePort() {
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

// Polls until fn() answers something truthy; the answer is returned.
export async function until(fn, { timeout = LONG, interval = 50, what = "condition" } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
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

export class Harness {
  // One X server and one driver per test file, with a fresh HOME. The HOME counts as
  // onboarded (no welcome dialog, no tour over the board) unless `firstRun` asks for a
  // first start.
  async start({ firstRun = false } = {}) {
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
    this.env = env;
    this.driverLog = "";
    this.driver = spawn("WebKitWebDriver", [`--port=${this.port}`], { env, stdio: ["ignore", "pipe", "pipe"] });
    this.driver.stdout.on("data", (d) => (this.driverLog += d));
    this.driver.stderr.on("data", (d) => (this.driverLog += d));
    const url = `http://127.0.0.1:${this.port}`;
    await until(async () => (await fetch(`${url}/status`)).ok, { what: "WebKitWebDriver" });
    this.url = url;
    return this;
  }

  // Starts the application and answers a selenium WebDriver session on it.
  async open(args = []) {
    const caps = {
      browserName: "Corvessa",
      "webkitgtk:browserOptions": { binary: appBinary(), args: ["--automation", ...args] },
    };
    const session = await new Builder().usingServer(this.url).withCapabilities(caps).build();
    await session.manage().setTimeouts({ script: LONG, pageLoad: LONG, implicit: 0 });
    return session;
  }

  async stop() {
    for (const child of [this.driver, this.xvfb && this.xvfb.child]) {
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
    const children = (pid) => {
      try {
        return readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").split(/\s+/).filter(Boolean).map(Number);
      } catch {
        return [];
      }
    };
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

  // Marks the welcome and the tour as done, so that nothing covers the board (what start()
  // does unless asked for a first start).
  skipOnboarding() {
    const state = path.join(this.appDataDir(), "state");
    mkdirSync(state, { recursive: true });
    writeFileSync(path.join(state, "onboarding.json"), JSON.stringify({ tourDone: true, version: 1, welcomeDone: true }));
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
// the current WebDriver session (none yet is fine).
export function testWithScreenshot(it, prefix, session) {
  return (name, fn) =>
    it(name, async () => {
      try {
        await fn();
      } catch (e) {
        const s = session();
        const file = s && (await screenshot(s, `${prefix}-${name}`));
        if (file) console.error(`screenshot: ${file}`);
        throw e;
      }
    });
}

// Presses keys together, the last one among the others held down: chord(s, Key.CONTROL, "t").
export async function chord(session, ...keys) {
  let a = session.actions({ async: true });
  for (const k of keys.slice(0, -1)) a = a.keyDown(k);
  a = a.sendKeys(keys.at(-1));
  for (const k of keys.slice(0, -1).reverse()) a = a.keyUp(k);
  await a.perform();
}
