// The application as a user runs it, driven through WebKit's remote debugging server instead of a
// WebDriver session: a WebDriver session slows the way console output takes to the page (a
// console's flood took about twice as long under one as without, where the same emulator fed
// from memory in the same page did not), and a user never has one. The debugging server only
// evaluates the bench's scripts in the page.
//
// `openRemote(h)` starts the application of the harness `h` (its X server and HOME) and
// answers a session with the few calls of a selenium WebDriver session that the benches use:
// executeScript, executeAsyncScript, findElement (css or xpath) with click and sendKeys,
// actions().keyDown/sendKeys/keyUp/perform, manage().setTimeouts, and quit, and beside them
// collectGarbage (a full collection in the page) and pageThreadMs (the CPU time of the page's
// main thread so far). Keys are sent as the page's keyboard events, to the element or to the
// focused one.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { appBinary, freePort, helperProcesses, root, until } from "../../e2e/lib/harness.mjs";

const WebSocket = createRequire(path.join(root, "e2e", "package.json"))("ws");

// WebDriver's key codes (selenium's Key) and what the page's keyboard events carry for them.
const NAMED_KEYS = {
  "\uE007": { key: "Enter", code: "Enter", keyCode: 13 },
  "\uE006": { key: "Enter", code: "Enter", keyCode: 13 },
  "\uE003": { key: "Backspace", code: "Backspace", keyCode: 8 },
  "\uE004": { key: "Tab", code: "Tab", keyCode: 9 },
  "\uE00C": { key: "Escape", code: "Escape", keyCode: 27 },
};
const MODIFIERS = { "\uE009": "ctrlKey", "\uE008": "shiftKey", "\uE00A": "altKey", "\uE03D": "metaKey" };

function keyOf(ch, mods) {
  if (NAMED_KEYS[ch]) return NAMED_KEYS[ch];
  const key = mods.shiftKey ? ch.toUpperCase() : ch;
  const upper = ch.toUpperCase();
  const letter = upper >= "A" && upper <= "Z";
  const digit = ch >= "0" && ch <= "9";
  return { key, code: letter ? `Key${upper}` : digit ? `Digit${ch}` : "", keyCode: letter || digit ? upper.charCodeAt(0) : ch.charCodeAt(0) };
}

// In the page: presses the keys (each {key, code, keyCode, mods}) on `target`, or on the
// focused element. keyCode and which are legacy members the event's constructor leaves at 0.
const PRESS = `(target, keys) => {
  const el = target || document.activeElement || document.body;
  for (const k of keys) {
    for (const type of ["keydown", "keyup"]) {
      const e = new KeyboardEvent(type, { key: k.key, code: k.code, bubbles: true, cancelable: true, composed: true, ...k.mods });
      Object.defineProperty(e, "keyCode", { get: () => k.keyCode });
      Object.defineProperty(e, "which", { get: () => k.keyCode });
      el.dispatchEvent(e);
    }
  }
}`;

const FIND = `(using, value) => using === "xpath"
  ? document.evaluate(value, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue
  : document.querySelector(value)`;

function threadCpuMs(pid) {
  const stat = readFileSync(`/proc/${pid}/task/${pid}/stat`, "utf8");
  // The fields after the command name (which may hold spaces); utime and stime are the 14th
  // and 15th of the whole line.
  const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(f[11]) + Number(f[12])) * 10;
}

export async function openRemote(h, args = []) {
  const port = await freePort();
  const started = { app: null };
  try {
    return await connect(h, args, port, started);
  } catch (e) {
    // An application that never became drivable is not left running.
    if (started.app && started.app.exitCode === null) started.app.kill("SIGKILL");
    throw e;
  }
}

async function connect(h, args, port, started) {
  let log = "";
  const app = spawn(appBinary(), args, { env: { ...h.env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` }, stdio: ["ignore", "pipe", "pipe"] });
  started.app = app;
  app.stdout.on("data", (d) => (log += d));
  app.stderr.on("data", (d) => (log += d));
  const ended = new Promise((r) => app.on("exit", r));
  const fail = (what) => new Error(`${what}; the application ${app.exitCode === null ? "runs" : `ended (${app.exitCode})`}; its output: ${log.slice(-2000)}`);

  // The debugging server's own page lists the page once it is there; its socket is named in the list.
  const socket = await until(
    async () => {
      if (app.exitCode !== null) throw fail("no debugging server");
      const list = await fetch(`http://127.0.0.1:${port}/`).then((r) => r.text(), () => "");
      return list.includes("corvessa://") && /\/socket\/\d+\/\d+\/WebPage/.exec(list)?.[0];
    },
    { interval: 100, what: "the application's debugging server" },
  );
  const ws = await until(
    () =>
      new Promise((resolve) => {
        const sock = new WebSocket(`ws://127.0.0.1:${port}${socket}`);
        sock.on("open", () => resolve(sock));
        sock.on("error", () => resolve(null));
      }),
    { interval: 100, what: "the application's debugging server" },
  );
  let target = null;
  let next = 1;
  const pending = new Map();
  ws.on("message", (raw) => {
    const m = JSON.parse(raw.toString());
    if (m.method === "Target.targetCreated" && !m.params.targetInfo.isProvisional) target ??= m.params.targetInfo.targetId;
    else if (m.method === "Target.didCommitProvisionalTarget") target = m.params.newTargetId;
    else if (m.method === "Target.dispatchMessageFromTarget") {
      const inner = JSON.parse(m.params.message);
      const p = inner.id !== undefined && pending.get(inner.id);
      if (p) {
        pending.delete(inner.id);
        p(inner);
      }
    }
  });
  ws.on("close", () => {
    for (const p of pending.values()) p({ error: { message: "the debugging connection closed" } });
    pending.clear();
  });
  await until(() => target !== null, { what: "the page's debugging target" });

  const call = (method, params = {}) =>
    new Promise((resolve, reject) => {
      const id = next++;
      pending.set(id, (r) => (r.error ? reject(fail(`${method}: ${r.error.message}`)) : resolve(r.result)));
      ws.send(JSON.stringify({ id: next++, method: "Target.sendMessageToTarget", params: { targetId: target, message: JSON.stringify({ id, method, params }) } }));
    });
  const thrown = (r) => {
    if (!r.wasThrown) return r.result;
    throw new Error(`in the page: ${r.result?.description ?? JSON.stringify(r.result)}`);
  };
  const evaluate = async (expression) => thrown(await call("Runtime.evaluate", { expression, returnByValue: true })).value;
  const evaluateAsync = async (expression) => {
    const promise = thrown(await call("Runtime.evaluate", { expression }));
    if (!promise.objectId) return promise.value;
    return thrown(await call("Runtime.awaitPromise", { promiseObjectId: promise.objectId, returnByValue: true })).value;
  };
  const json = (x) => JSON.stringify(x);

  const session = {
    executeScript: (body, ...a) => evaluate(`(function () { ${body}\n}).apply(window, ${json(a)})`),
    executeAsyncScript: (body, ...a) =>
      evaluateAsync(`new Promise((resolve, reject) => { try { (function () { ${body}\n}).apply(window, [...${json(a)}, resolve]); } catch (e) { reject(e); } })`),
    findElement: (by) => {
      const find = `(${FIND})(${json(by.using)}, ${json(by.value)})`;
      const el = {
        click: async () => {
          if (!(await evaluate(`(() => { const el = ${find}; if (!el) return false; el.click(); return true; })()`))) throw new Error(`no element ${by.value}`);
        },
        sendKeys: async (...texts) => {
          const keys = [...texts.join("")].map((ch) => ({ ...keyOf(ch, {}), mods: {} }));
          if (!(await evaluate(`(() => { const el = ${find}; if (!el) return false; el.focus(); (${PRESS})(el, ${json(keys)}); return true; })()`))) throw new Error(`no element ${by.value}`);
        },
      };
      return el;
    },
    actions: () => {
      const mods = {};
      const keys = [];
      const b = {
        keyDown: (k) => ((mods[MODIFIERS[k]] = true), b),
        keyUp: (k) => (delete mods[MODIFIERS[k]], b),
        sendKeys: (text) => {
          for (const ch of text) keys.push({ ...keyOf(ch, mods), mods: { ...mods } });
          return b;
        },
        perform: () => evaluate(`(${PRESS})(null, ${json(keys)})`),
      };
      return b;
    },
    manage: () => ({ setTimeouts: async () => {} }),
    // A full garbage collection in the page, now (the debugging protocol's own).
    collectGarbage: () => call("Heap.gc"),
    // The CPU time the page's main thread (the main thread of the application's web process)
    // has used so far, in ms, at the kernel's tick (10 ms).
    pageThreadMs: () => {
      const [web] = helperProcesses(app.pid).web;
      if (!web) throw new Error("the application has no web process");
      return threadCpuMs(web);
    },
    quit: async () => {
      ws.close();
      if (app.exitCode === null) app.kill("SIGTERM");
      const killer = setTimeout(() => app.kill("SIGKILL"), 5000);
      await ended;
      clearTimeout(killer);
    },
  };
  return session;
}
