// The content-security policy of our page, in the real application under Xvfb: every answer of
// our scheme carries it, markup slipped into the page runs nothing (inline scripts, handler
// attributes, eval), frames of our own scheme are refused while web pages still load in
// frames, and the bridge and the interface keep working under it.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { boardShown, commandResult, inPage, loopbackPage, needsUi, pageLoaded, screenshot, suiteSession, until } from "../lib/harness.mjs";

// Collects the page's policy violations from here on, so that a test can tell "refused by the
// policy" from "never tried".
const WATCH_VIOLATIONS = `
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (e) =>
    window.__violations.push({ directive: e.effectiveDirective || e.violatedDirective, blocked: e.blockedURI }));`;

describe("content-security policy", () => {
  let s;
  let web;
  const { test } = suiteSession("csp", {
    // A web page on a loopback server, for the frames a web preview shows.
    prepare: async () => {
      web = await loopbackPage("web");
    },
    board: false,
    opened: async (v) => {
      s = v;
      await pageLoaded(s);
      await s.executeScript(WATCH_VIOLATIONS);
    },
    cleanup: () => web?.close(),
  });
  const violations = () => s.executeScript("return window.__violations");
  // The first violation of a directive (script-src also stands for script-src-elem and -attr).
  const violated = (directive) =>
    until(async () => (await violations()).find((v) => v.directive.startsWith(directive)), {
      what: `a ${directive} violation`,
    });

  test("every answer of our scheme carries the policy", async () => {
    const got = await inPage(
      s,
      `const out = {};
       for (const p of ["/index.html", "/", "/no-such-file.js"]) {
         const r = await fetch(p);
         out[p] = { status: r.status, policy: r.headers.get("Content-Security-Policy") };
       }
       for (const el of document.querySelectorAll("script[src], link[rel=stylesheet]")) {
         const r = await fetch(el.src || el.href);
         out[new URL(r.url).pathname] = { status: r.status, policy: r.headers.get("Content-Security-Policy") };
       }
       return out;`,
    );
    assert.equal(got.ok, true, JSON.stringify(got));
    const answers = Object.entries(got.value);
    assert.ok(answers.length >= 3, JSON.stringify(got.value));
    const policy = got.value["/index.html"].policy;
    assert.match(policy, /(^|; )script-src 'self'( 'sha256-[A-Za-z0-9+/=]+')*(;|$)/);
    for (const directive of ["object-src 'none'", "base-uri 'none'", "form-action 'none'", "frame-src http: https:", "connect-src 'self'"])
      assert.ok(policy.split("; ").includes(directive), `${directive} in ${policy}`);
    for (const [p, answer] of answers) assert.equal(answer.policy, policy, p);
    assert.equal(got.value["/no-such-file.js"].status, 404);
  });

  test("an inline script and a handler attribute inserted into the page run nothing", async () => {
    await s.executeScript(`
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true;";
      document.body.appendChild(script);
      const holder = document.createElement("div");
      holder.innerHTML = '<img id="csp-img" src="data:," onerror="window.__handlerRan = true">';
      holder.querySelector("img").addEventListener("error", () => { window.__imgFailed = true; });
      document.body.appendChild(holder);`);
    await violated("script-src");
    // The picture's error has been dispatched, so its handler attribute had its chance.
    await until(() => s.executeScript("return window.__imgFailed === true"), { what: "the picture's error event" });
    await until(async () => (await violations()).filter((v) => v.directive.startsWith("script-src")).length >= 2, {
      what: "the handler attribute's violation",
    });
    assert.deepEqual(await s.executeScript("return [window.__inlineRan, window.__handlerRan]"), [null, null]);
    await s.executeScript("document.getElementById('csp-img').parentElement.remove();");
  });

  test("eval, new Function and string timers are refused", async () => {
    const got = await inPage(
      s,
      `const tryIt = (fn) => { try { fn(); return "ran"; } catch (e) { return e.name; } };
       const evalResult = tryIt(() => eval("window.__evalRan = true"));
       const functionResult = tryIt(() => new Function("window.__functionRan = true")());
       setTimeout("window.__timerRan = true", 0);
       await new Promise((r) => setTimeout(r, 200));
       return { evalResult, functionResult, ran: [window.__evalRan, window.__functionRan, window.__timerRan] };`,
    );
    assert.equal(got.ok, true, JSON.stringify(got));
    assert.deepEqual(got.value, { evalResult: "EvalError", functionResult: "EvalError", ran: [null, null, null] });
  });

  test("a frame of our own scheme is refused; a web page still loads in a frame", async () => {
    await s.executeScript(WATCH_VIOLATIONS);
    const own = await inPage(
      s,
      `const f = document.createElement("iframe");
       f.id = "own-frame";
       f.src = "corvessa://localhost/index.html";
       document.body.appendChild(f);
       await new Promise((r) => setTimeout(r, 1500));
       let inside;
       try {
         inside = f.contentDocument ? f.contentDocument.location.href + " root:" + !!f.contentDocument.getElementById("root") : "no document";
       } catch (e) {
         inside = "inaccessible";
       }
       f.remove();
       return inside;`,
    );
    assert.equal(own.ok, true, JSON.stringify(own));
    assert.doesNotMatch(own.value, /root:true/, "our page must not load inside a frame");
    const refused = await violated("frame-src");
    assert.match(refused.blocked, /^corvessa:/);

    const url = `http://127.0.0.1:${web.address().port}/preview.html`;
    await inPage(
      s,
      `const f = document.createElement("iframe");
       f.id = "web-frame";
       f.src = args[0];
       document.body.appendChild(f);
       await new Promise((r) => f.addEventListener("load", r, { once: true }));`,
      url,
    );
    await s.switchTo().frame(await s.findElement({ id: "web-frame" }));
    try {
      assert.equal(await s.executeScript("return document.getElementById('web').textContent"), "/preview.html");
    } finally {
      await s.switchTo().defaultContent();
    }
    await s.executeScript("document.getElementById('web-frame').remove();");
    assert.deepEqual((await violations()).filter((v) => v.blocked.startsWith("http:")), []);
  });

  test("a blank frame, as the document clone of a page capture uses, still opens", async () => {
    const got = await inPage(
      s,
      `const f = document.createElement("iframe");
       document.body.appendChild(f);
       const doc = f.contentWindow.document;
       doc.open();
       doc.write("<!doctype html><html><body><p id='clone'>copy</p></body></html>");
       doc.close();
       const text = doc.getElementById("clone").textContent;
       f.remove();
       return text;`,
    );
    assert.deepEqual(got, { ok: true, value: "copy" });
  });

  test("the bridge and the interface work under the policy", needsUi, async () => {
    await s.navigate().refresh();
    await boardShown(s, { what: "the window layout" });
    await s.executeScript(WATCH_VIOLATIONS);
    const saved = await commandResult(s, "state_save", { key: "csp-check", value: { ok: 1 } });
    assert.deepEqual(saved, { ok: true, value: null });
    assert.deepEqual(await commandResult(s, "state_load", { key: "csp-check" }), {
      ok: true,
      value: { ok: 1 },
    });
    // Events reach the page through the native side's script calls.
    const got = await inPage(
      s,
      `const bridge = window.__CORVESSA_INTERNALS__;
       let seen = null;
       const handler = bridge.transformCallback((e) => { seen = e.payload; });
       const eventId = await bridge.invoke("plugin:event|listen", { event: "csp-ping", target: { kind: "Any" }, handler });
       await bridge.invoke("plugin:automation|emit", { event: "csp-ping", payload: { n: 7 }, wait: true });
       await bridge.invoke("plugin:event|unlisten", { event: "csp-ping", eventId });
       return seen;`,
    );
    assert.deepEqual(got, { ok: true, value: { n: 7 } });
    assert.deepEqual(await violations(), []);
    await screenshot(s, "csp-board");
  });
});
