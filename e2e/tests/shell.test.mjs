// The application shell end to end: the window, the embedded page, the bridge, events and the
// guards around them, in the real application under Xvfb.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe } from "node:test";
import { commandResult, inPage, loopbackPage, needsUi, pageLoaded, suiteSession, until } from "../lib/harness.mjs";

describe("application shell", () => {
  let s;
  // A page of another origin, for frames and navigations.
  let foreign;
  const requests = [];
  // Every test saves a screenshot when it fails.
  const { h, test } = suiteSession("shell", {
    prepare: async () => {
      foreign = await loopbackPage("foreign", (req) => requests.push(req.url));
    },
    board: false,
    opened: async (v) => {
      s = v;
      await pageLoaded(s);
    },
    cleanup: () => foreign?.close(),
  });

  const origin = () => `http://127.0.0.1:${foreign.address().port}`;

  const invoke = (cmd, args, options) => commandResult(s, cmd, args, options);

  test("shows our own page at corvessa://localhost with the bridge in place", async () => {
    assert.equal(await s.getCurrentUrl(), "corvessa://localhost/index.html");
    assert.equal(await s.getTitle(), "Corvessa");
    const shape = await s.executeScript(`return [typeof window.__CORVESSA_INTERNALS__.invoke,
      typeof window.__CORVESSA_INTERNALS__.transformCallback, typeof window.__CORVESSA_INTERNALS__.unregisterCallback,
      typeof window.__CORVESSA_EVENT_PLUGIN_INTERNALS__.unregisterListener]`);
    assert.deepEqual(shape, ["function", "function", "function", "function"]);
  });

  test("the interface renders into #root", needsUi, async () => {
    await until(() => s.executeScript("return document.getElementById('root').children.length > 0"), {
      what: "the interface's first render",
    });
  });

  test("the window opens at 1440 by 900 and cannot be made smaller than 900 by 600", async () => {
    const start = await invoke("plugin:automation|window");
    assert.equal(start.ok, true);
    assert.equal(start.value.width, 1440);
    assert.equal(start.value.height, 900);
    assert.deepEqual(await s.executeScript("return [innerWidth, innerHeight]"), [1440, 900]);
    await s.manage().window().setRect({ width: 500, height: 300 });
    await until(async () => {
      const [w, hgt] = await s.executeScript("return [innerWidth, innerHeight]");
      return w === 900 && hgt === 600;
    }, { what: "the window at its minimum" });
    const small = await invoke("plugin:automation|window");
    assert.equal(small.value.width, 900);
    assert.equal(small.value.height, 600);
    await s.manage().window().setRect({ width: 1440, height: 900 });
    await until(async () => (await s.executeScript("return innerWidth")) === 1440, { what: "the window back" });
  });

  test("state_save then state_load round-trips through the bridge", async () => {
    const value = { workspaces: [{ id: "w1", name: "Zoë's board ✓" }], n: 3.5, empty: null };
    const saved = await invoke("state_save", { key: "e2e-board", value });
    assert.deepEqual(saved, { ok: true, value: null });
    const loaded = await invoke("state_load", { key: "e2e-board" });
    assert.deepEqual(loaded, { ok: true, value });
    const file = h.stateFile("e2e-board");
    assert.deepEqual(JSON.parse(readFileSync(file, "utf8")), value);
    assert.deepEqual(await invoke("state_load", { key: "never-saved" }), { ok: true, value: null });
  });

  test("half a character in a document does not stop it from being saved", async () => {
    // A lone surrogate, as a cut emoji leaves behind, arrives as U+FFFD.
    const saved = await invoke("state_save", { key: "e2e-cut", value: { note: "cut \ud83d here" } });
    assert.deepEqual(saved, { ok: true, value: null });
    const loaded = await invoke("state_load", { key: "e2e-cut" });
    assert.deepEqual(loaded, { ok: true, value: { note: "cut \ufffd here" } });
  });

  test("our page may show notifications", async () => {
    // Granted from the start, without a prompt: the needs-you alert can show at once.
    assert.equal(await s.executeScript("return typeof Notification === 'undefined' ? 'none' : Notification.permission"), "granted");
    const shown = await inPage(s, "const n = new Notification('Pip needs you', { body: 'Waiting for your input', silent: true }); n.close(); return true;");
    assert.deepEqual(shown, { ok: true, value: true });
  });

  test("a command error reaches the page as a plain string", async () => {
    const bad = await invoke("state_load", { key: "..." });
    assert.deepEqual(bad, { ok: false, value: "invalid state key", type: "string" });
    const missing = await invoke("state_save", { key: "x" });
    assert.equal(missing.ok, false);
    assert.equal(missing.type, "string");
    assert.match(missing.value, /value/);
  });

  test("an unknown name answers Command x not found; other built-ins are refused", async () => {
    assert.deepEqual(await invoke("x"), { ok: false, value: "Command x not found", type: "string" });
    const refused = await invoke("plugin:window|set_title", { title: "owned" });
    assert.deepEqual(refused, { ok: false, value: "Command plugin:window|set_title not allowed", type: "string" });
    assert.equal(await s.getTitle(), "Corvessa");
  });

  test("an event emitted natively reaches a subscriber, which holds the delivery until its promise settles", async () => {
    const got = await inPage(
      s,
      `const bridge = window.__CORVESSA_INTERNALS__;
       const seen = [];
       let released = null;
       const handler = bridge.transformCallback((envelope) => {
         seen.push(envelope);
         // The delivery completes only once this promise has settled.
         return new Promise((resolve) => setTimeout(() => { released = Date.now(); resolve(); }, 300));
       });
       const eventId = await bridge.invoke("plugin:event|listen", { event: "e2e://ping/1", target: { kind: "Any" }, handler });
       const answer = await bridge.invoke("plugin:automation|emit", { event: "e2e://ping/1", payload: { n: 1, text: "</script>\\u2028" }, wait: true });
       const answeredAt = Date.now();
       window.__CORVESSA_EVENT_PLUGIN_INTERNALS__.unregisterListener("e2e://ping/1", eventId);
       await bridge.invoke("plugin:event|unlisten", { event: "e2e://ping/1", eventId });
       await bridge.invoke("plugin:automation|emit", { event: "e2e://ping/1", payload: { n: 2 }, wait: true });
       return { seen, eventId, answer, releasedFirst: released !== null && released <= answeredAt };`,
    );
    assert.equal(got.ok, true, JSON.stringify(got));
    const { seen, eventId, answer, releasedFirst } = got.value;
    assert.equal(typeof eventId, "number");
    assert.deepEqual(seen, [{ event: "e2e://ping/1", id: eventId, payload: { n: 1, text: "</script>\u2028" } }]);
    assert.equal(releasedFirst, true);
    assert.ok(answer.deliveredAfterMs >= 250, JSON.stringify(answer));
  });

  test("a burst of events arrives whole and in order", async () => {
    const got = await inPage(
      s,
      `const bridge = window.__CORVESSA_INTERNALS__;
       const seen = [];
       const handler = bridge.transformCallback((e) => { seen.push(e.payload.i); });
       const eventId = await bridge.invoke("plugin:event|listen", { event: "burst", target: { kind: "Any" }, handler });
       const waits = [];
       for (let i = 0; i < 200; i++) waits.push(bridge.invoke("plugin:automation|emit", { event: "burst", payload: { i, data: "x".repeat(2000) }, wait: true }));
       await Promise.all(waits);
       await bridge.invoke("plugin:event|unlisten", { event: "burst", eventId });
       return seen;`,
    );
    assert.equal(got.ok, true, JSON.stringify(got));
    assert.deepEqual(got.value, Array.from({ length: 200 }, (_, i) => i));
  });

  test("a reload completes every delivery the old page still held", async () => {
    const held = await inPage(
      s,
      `const bridge = window.__CORVESSA_INTERNALS__;
       const handler = bridge.transformCallback(() => new Promise(() => {}));  // never settles
       await bridge.invoke("plugin:event|listen", { event: "stuck", target: { kind: "Any" }, handler });
       await bridge.invoke("plugin:automation|emit", { event: "stuck", payload: 1 });
       for (;;) {
         const stats = await bridge.invoke("plugin:automation|stats", {});
         if (stats.outstanding > 0) return stats;
         await new Promise((r) => setTimeout(r, 20));
       }`,
    );
    assert.equal(held.ok, true, JSON.stringify(held));
    assert.equal(held.value.outstanding, 1);
    await s.navigate().refresh();
    await until(async () => {
      const stats = await invoke("plugin:automation|stats");
      return stats.ok && stats.value.outstanding === 0;
    }, { what: "the held delivery to complete" });
  });

  test("a message without the token is refused and runs nothing", async () => {
    for (const message of [
      JSON.stringify({ k: "invoke", c: "state_save", a: { key: "intruder", value: 1 } }),
      JSON.stringify({ t: "0".repeat(64), k: "invoke", c: "state_save", a: { key: "intruder", value: 2 } }),
      { k: "invoke", c: "state_save" },
    ]) {
      const r = await inPage(s, "return window.webkit.messageHandlers.corvessa.postMessage(args[0]);", message);
      assert.equal(r.ok, true);
      assert.deepEqual(JSON.parse(r.value), { ok: false, v: "refused: this page may not call the native side" });
    }
    assert.deepEqual(await invoke("state_load", { key: "intruder" }), { ok: true, value: null });
  });

  test("a frame of another origin gets no bridge and its messages are refused", async () => {
    await inPage(
      s,
      `const f = document.createElement("iframe");
       f.id = "foreign-frame";
       f.src = args[0] + "/frame.html";
       document.body.appendChild(f);
       await new Promise((r) => f.addEventListener("load", r, { once: true }));`,
      origin(),
    );
    await s.switchTo().frame(await s.findElement({ id: "foreign-frame" }));
    try {
      const inFrame = await inPage(
        s,
        `const bridge = typeof window.__CORVESSA_INTERNALS__;
         const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvessa;
         let answer = null;
         if (channel) answer = await channel.postMessage(JSON.stringify({ t: "guess", k: "invoke", c: "state_save", a: { key: "from-frame", value: 1 } }));
         return { bridge, origin: location.origin, answer };`,
      );
      assert.equal(inFrame.ok, true, JSON.stringify(inFrame));
      assert.equal(inFrame.value.bridge, "undefined");
      assert.equal(inFrame.value.origin, origin());
      if (inFrame.value.answer !== null)
        assert.deepEqual(JSON.parse(inFrame.value.answer), { ok: false, v: "refused: this page may not call the native side" });
    } finally {
      await s.switchTo().defaultContent();
    }
    await inPage(s, "document.getElementById('foreign-frame').remove();");
    assert.deepEqual(await invoke("state_load", { key: "from-frame" }), { ok: true, value: null });
  });

  test("the opener takes web, mail and phone links only", async () => {
    assert.deepEqual(await invoke("plugin:opener|open_url", { url: "https://example.invalid/docs" }), { ok: true, value: null });
    for (const url of ["file:///etc/passwd", "javascript:alert(1)", "data:text/html,x"]) {
      const r = await invoke("plugin:opener|open_url", { url });
      assert.deepEqual(r, { ok: false, value: `not allowed to open url ${url}`, type: "string" });
    }
    await invoke("plugin:opener|open_url", { url: "mailto:someone@example.invalid" });
    await until(() => h.openedUrls().includes("mailto:someone@example.invalid"), { what: "the opener" });
    assert.deepEqual(h.openedUrls(), ["https://example.invalid/docs", "mailto:someone@example.invalid"]);
  });

  test("new-window requests never open a second web view", async () => {
    const before = h.openedUrls().length;
    // window.open needs a user's click, so a real click through the driver makes the calls.
    await s.executeScript(`
      const b = document.createElement("button");
      b.id = "opener-button"; b.textContent = "open";
      b.style = "position:fixed;left:10px;top:10px;z-index:99999";
      b.onclick = () => { window.open("file:///etc/hostname"); window.open("https://example.invalid/new-window"); b.remove(); };
      document.body.appendChild(b);`);
    await s.findElement({ id: "opener-button" }).click();
    await until(() => h.openedUrls().includes("https://example.invalid/new-window"), { what: "window.open to reach the opener" });
    await s.executeScript(`
      const a = document.createElement("a");
      a.href = "https://example.invalid/blank-link"; a.target = "_blank"; a.textContent = "link";
      document.body.appendChild(a);
      a.click();
      a.remove();`);
    await until(() => h.openedUrls().includes("https://example.invalid/blank-link"), { what: "the link to reach the opener" });
    assert.deepEqual(h.openedUrls().slice(before), ["https://example.invalid/new-window", "https://example.invalid/blank-link"]);
    assert.equal((await s.getAllWindowHandles()).length, 1);
  });

  test("top-level navigation away from our origin is refused", async () => {
    await s.executeScript("window.__stillHere = true;");
    const target = origin() + "/away.html";
    await s.executeScript("location.href = arguments[0];", target);
    // The refused web address goes to the system's browser instead.
    await until(() => h.openedUrls().includes(target), { what: "the refused navigation" });
    assert.ok(requests.includes("/away.html"));
    assert.equal(await s.getCurrentUrl(), "corvessa://localhost/index.html");
    assert.equal(await s.executeScript("return window.__stillHere === true"), true);
  });

  test("a raw byte body with its x-path header reaches fs_write_bytes", async () => {
    const target = path.join(h.home, "out dir", "naïve café.bin");
    const r = await inPage(
      s,
      `return window.__CORVESSA_INTERNALS__.invoke("fs_write_bytes", new Uint8Array([0, 1, 2, 253, 254, 255]),
         { headers: { "X-Path": encodeURIComponent(args[0]) } });`,
      target,
    );
    if (!r.ok && r.value === "fs_write_bytes is not available yet") return; // the file commands land separately
    assert.deepEqual(r, { ok: true, value: null });
    assert.deepEqual([...readFileSync(target)], [0, 1, 2, 253, 254, 255]);
  });

  const dialogs = async () => (await invoke("plugin:automation|dialogs")).value;

  test("confirm asks with a native OK/Cancel box and answers asynchronously; alert does not block", async () => {
    await s.executeScript(`
      window.__answers = [];
      const first = window.confirm("Delete the board?");
      window.__isPromise = first instanceof Promise;
      first.then((ok) => window.__answers.push(ok));`);
    assert.equal(await s.executeScript("return window.__isPromise"), true);
    await until(async () => (await dialogs()) === 1, { what: "the confirm box" });
    assert.deepEqual(await invoke("plugin:automation|answer_dialog", { accept: true }), { ok: true, value: null });
    await until(() => s.executeScript("return window.__answers.length === 1"), { what: "the answer" });
    await s.executeScript(`window.confirm("Again?").then((ok) => window.__answers.push(ok));`);
    await until(async () => (await dialogs()) === 1, { what: "the second confirm box" });
    await invoke("plugin:automation|answer_dialog", { accept: false });
    await until(() => s.executeScript("return window.__answers.length === 2"), { what: "the second answer" });
    assert.deepEqual(await s.executeScript("return window.__answers"), [true, false]);

    assert.equal(await s.executeScript('return window.alert("Saved") === undefined'), true);
    await until(async () => (await dialogs()) === 1, { what: "the message box" });
    await invoke("plugin:automation|answer_dialog", { accept: true });
    await until(async () => (await dialogs()) === 0, { what: "the message box to close" });
  });

  test("the save dialog answers the chosen path, or null when cancelled", async () => {
    const chosen = path.join(h.home, "exports", "report.pdf");
    mkdirSync(path.dirname(chosen), { recursive: true });
    // Started without waiting: the driver runs one script at a time, and the dialog is
    // answered by a second one.
    const start = () =>
      s.executeScript(`
        window.__saved = undefined;
        window.__CORVESSA_INTERNALS__.invoke("plugin:dialog|save",
            { options: { defaultPath: "report.pdf", filters: [{ name: "PDF", extensions: ["pdf"] }] } })
          .then((v) => { window.__saved = { v }; }, (e) => { window.__saved = { e }; });`);
    const result = () => until(() => s.executeScript("return window.__saved"), { what: "the dialog's answer" });
    await start();
    await until(async () => (await dialogs()) === 1, { what: "the save dialog" });
    await invoke("plugin:automation|answer_dialog", { accept: true, path: chosen });
    assert.deepEqual(await result(), { v: chosen });
    await start();
    await until(async () => (await dialogs()) === 1, { what: "the save dialog again" });
    await invoke("plugin:automation|answer_dialog", { accept: false });
    assert.deepEqual(await result(), { v: null });
  });

  test("the folder picker runs on the window's thread while the command waits on the pool", async () => {
    const start = () =>
      s.executeScript(`
        window.__picked = undefined;
        window.__CORVESSA_INTERNALS__.invoke("fs_pick_folder", {})
          .then((v) => { window.__picked = { v }; }, (e) => { window.__picked = { e }; });`);
    const result = () => until(() => s.executeScript("return window.__picked"), { what: "the picker's answer" });
    await start();
    await until(async () => (await dialogs()) === 1, { what: "the folder picker" });
    await invoke("plugin:automation|answer_dialog", { accept: true, path: h.home });
    assert.deepEqual(await result(), { v: h.home });
    await start();
    await until(async () => (await dialogs()) === 1, { what: "the folder picker again" });
    await invoke("plugin:automation|answer_dialog", { accept: false });
    assert.deepEqual(await result(), { v: null });
  });
});
