// The planning and preview cards in the real application: a web preview of a local HTTP
// server started here (and of other addresses), its device mode, a kanban item dragged
// between columns and kept across a restart, an image dropped on an image card, and a
// ticked checklist item kept across a reload.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { describe } from "node:test";
import { By, Key } from "selenium-webdriver";
import { boardShown, chord, inPage, needsUi, screenshot, suiteSession, until } from "../lib/harness.mjs";

const PAGE = `<!doctype html><html><head><title>Local dev page</title></head>
<body style="margin:0;background:#1d4ed8;color:#fff;font:28px sans-serif">
<h1 id="hello" style="margin:0;padding:40px">Hello from the dev server</h1>
<p style="padding:0 40px">Served on 127.0.0.1 by the test.</p></body></html>`;

function workspace(id, name, nodes) {
  return { id, name, cwd: "/tmp", nodes, edges: [], consoles: {}, teams: {}, loops: [] };
}

function node(id, type, x, y, width, height, data) {
  return { id, type, position: { x, y }, data, width, height, style: { width, height } };
}

describe("studio cards", needsUi, () => {
  let s;
  let server;
  let port;
  const requests = [];
  let tlsAttempts = 0;
  const { h, test } = suiteSession("studio", {
    prepare: setUp,
    board: { what: "the window layout" },
    opened: (v) => (s = v),
    cleanup: () => server?.close(),
  });

  async function setUp(h) {
    server = createServer((req, res) => {
      requests.push({ url: req.url, host: req.headers.host });
      res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
      res.end(PAGE);
    });
    // A TLS handshake sent to this plain server is no HTTP request.
    server.on("clientError", (_err, sock) => {
      tlsAttempts += 1;
      sock.destroy();
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    port = server.address().port;
    const board = {
      workspaces: [
        workspace("wsWeb001", "Web", [node("web00001", "web", 0, 0, 760, 520, { url: `http://127.0.0.1:${port}/first` })]),
        workspace("wsKan001", "Plan", [
          node("kan00001", "kanban", 0, 0, 760, 420, {
            columns: [
              { id: "todo", title: "TO DO" },
              { id: "done", title: "DONE" },
            ],
            cards: [
              { id: "itemA1", col: "todo", text: "Write the parser" },
              { id: "itemB2", col: "todo", text: "Ship it" },
            ],
          }),
        ]),
        workspace("wsMisc01", "Misc", [
          node("chk00001", "checklist", 0, 0, 340, 420, {
            title: "Release",
            items: [
              { id: "chkA01", text: "Tag the release", done: false },
              { id: "chkB02", text: "Write notes", done: false },
            ],
          }),
          node("img00001", "image", 380, 0, 420, 340, {}),
        ]),
      ],
      activeId: "wsWeb001",
      presets: [],
    };
    h.writeState("board", board);
  }

  const layoutShown = () => boardShown(s, { what: "the window layout" });
  const showWorkspace = async (name) => {
    // After a reload the tabs may come in a moment after the board.
    await until(async () => {
      await s.findElement(By.css(`.ws-tab[title^="${name} "]`)).click();
      return true;
    }, { what: `the tab of ${name}` });
    await until(() => s.executeScript("return document.querySelector('.ws-tab.active')?.title"), { what: "a shown tab" }).then((t) =>
      assert.ok(t.startsWith(`${name} `), t),
    );
  };
  const boardFile = () => h.stateFile("board");
  const savedNode = (id) => {
    const doc = JSON.parse(readFileSync(boardFile(), "utf8"));
    for (const ws of doc.workspaces) for (const n of ws.nodes) if (n.id === id) return n;
    return null;
  };
  const frameText = async (frame) => {
    await s.switchTo().frame(frame);
    try {
      return await s.executeScript("return document.body ? document.body.innerText : ''");
    } finally {
      await s.switchTo().defaultContent();
    }
  };
  const goTo = async (text) => {
    const field = await s.findElement(By.css(".react-flow__node-web .wp-url"));
    await field.click();
    await chord(s, Key.CONTROL, "a");
    await field.sendKeys(Key.BACK_SPACE, text, Key.ENTER);
    await until(async () => (await field.getAttribute("value")) !== "", { what: "the address taken" });
  };
  const pickDevice = async (label) => {
    await s.findElement(By.css('.react-flow__node-web [title="Device"]')).click();
    for (const i of await s.findElements(By.css(".react-flow__node-web .st-menu-item"))) {
      if ((await i.getText()).includes(label)) {
        await i.click();
        return;
      }
    }
    throw new Error(`no device entry ${label}`);
  };
  const activeFrame = () => s.findElement(By.css(".react-flow__node-web .wp-area iframe"));

  test("a web preview shows the page of a local server, sandboxed away from our origin", async () => {
    await until(() => requests.some((r) => r.url === "/first"), { what: "the frame's request at the local server" });
    const frame = await activeFrame();
    assert.equal(await frame.getAttribute("sandbox"), "allow-scripts allow-forms allow-popups");
    await until(async () => (await frameText(frame)).includes("Hello from the dev server"), { what: "the page in the frame" });
    const title = await s.findElement(By.css(".react-flow__node-web .st-title")).getText();
    assert.match(title, new RegExp(`127\\.0\\.0\\.1:${port}`));
    assert.match(title, /localhost/, "a loopback address carries the local badge");
    await screenshot(s, "studio-web-preview");
  });

  test("switching the device mode lays the page out at the device size and scales it", async () => {
    await pickDevice("iPhone SE");
    const badge = await until(async () => {
      const el = await s.findElements(By.css(".react-flow__node-web .wp-badge"));
      return el.length ? el[0].getText() : null;
    }, { what: "the device badge" });
    assert.match(badge, /^iPhone SE · 375×667 · \d+%$/);
    const pct = Number(/(\d+)%$/.exec(badge)[1]);
    assert.ok(pct < 100, `a 667 px tall phone is shrunk into a ~470 px area (${badge})`);
    const box = await s.executeScript(
      "const f = document.querySelector('.react-flow__node-web .wp-area iframe'); return { w: f.offsetWidth, h: f.offsetHeight, t: f.style.transform };",
    );
    assert.deepEqual([box.w, box.h], [375, 667]);
    assert.match(box.t, /^scale\(0\.\d+\)$/);
    assert.equal(Math.round(Number(/scale\(([\d.]+)\)/.exec(box.t)[1]) * 100), pct);
    assert.equal((await savedNodeEventually("web00001", (n) => n.data.device === "iphone-se")).data.device, "iphone-se");
    await screenshot(s, "studio-web-device");
    // Back to the whole tile for the address checks.
    await pickDevice("Fit tile");
    await until(async () => (await s.findElements(By.css(".react-flow__node-web .wp-badge"))).length === 0, { what: "fit-tile mode" });
  });

  async function savedNodeEventually(id, ok) {
    return until(() => existsSync(boardFile()) && (() => {
      const n = savedNode(id);
      return n && ok(n) ? n : null;
    })(), { what: `the saved node ${id}` });
  }

  test("other addresses: localhost by name, a bare port, a failing https address and refused schemes", async () => {
    // localhost by name with a path.
    await goTo(`localhost:${port}/by-name`);
    await until(() => requests.some((r) => r.url === "/by-name" && r.host === `localhost:${port}`), { what: "the request for localhost by name" });
    assert.equal(await (await activeFrame()).getAttribute("src"), `http://localhost:${port}/by-name`);
    await until(async () => (await frameText(await activeFrame())).includes("Hello from the dev server"), { what: "localhost page" });
    // A bare port means localhost over http.
    await goTo(String(port));
    await until(() => requests.some((r) => r.url === "/" && r.host === `localhost:${port}`), { what: "the request for the bare port" });
    // https to a server that speaks no TLS: the handshake arrives, the frame shows no page of ours.
    await goTo(`https://127.0.0.1:${port}/tls`);
    await until(() => tlsAttempts > 0, { what: "the TLS handshake at the local server" });
    assert.equal(requests.some((r) => r.url === "/tls"), false);
    // Schemes that are never framed: the card says so and holds no frame for them.
    for (const bad of ["javascript:alert(1)", "data:text/html,<p>x</p>", "file:///etc/passwd", "corvessa://localhost/index.html"]) {
      await goTo(bad);
      const refused = await until(async () => {
        const el = await s.findElements(By.css(".react-flow__node-web .wp-refused"));
        return el.length ? el[0].getText() : null;
      }, { what: `the refusal of ${bad}` });
      assert.match(refused, /This address cannot be shown/);
      assert.equal((await s.findElements(By.css(".react-flow__node-web .wp-area iframe"))).length, 0, bad);
    }
    await screenshot(s, "studio-web-refused");
    await goTo("about:blank");
    assert.equal(await (await activeFrame()).getAttribute("src"), "about:blank");
  });

  let dragWay = "";
  test("a kanban item dragged to the other column stays there after a restart", async () => {
    await showWorkspace("Plan");
    const item = await until(async () => (await s.findElements(By.css('.kb-item[data-item="itemA1"]')))[0], { what: "the kanban item" });
    const target = await s.findElement(By.css('.kb-col[data-col="done"] .kb-list'));
    const colOf = () => s.executeScript("return document.querySelector('.kb-item[data-item=\"itemA1\"]').closest('.kb-col').dataset.col");
    // Real pointer actions first; the page notes whether they started an HTML5 drag.
    await s.executeScript("window.__drag = { dragstart: 0, dragover: 0, drop: 0, dragend: 0 }; for (const k of Object.keys(window.__drag)) document.addEventListener(k, () => window.__drag[k]++, true);");
    await s.actions({ async: true }).move({ origin: item }).press().move({ origin: item, x: 20, y: 10 }).move({ origin: target }).move({ origin: target, x: 5 }).release().perform();
    await new Promise((r) => setTimeout(r, 800));
    const pointerDrag = JSON.stringify(await s.executeScript("return window.__drag"));
    if ((await colOf()) === "done") dragWay = "WebDriver pointer actions";
    else {
      // WebKitGTK's automation does not start HTML5 drags from synthesised pointer input;
      // the drag events are sent as the web view would send them.
      dragWay = "HTML5 drag events";
      const r = await inPage(
        s,
        `const [src, dst] = args;
         const a = document.querySelector(src), b = document.querySelector(dst);
         const dt = new DataTransfer();
         const fire = (el, type) => el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
         fire(a, "dragstart");
         await new Promise((r) => setTimeout(r, 50));
         fire(b, "dragenter"); fire(b, "dragover");
         await new Promise((r) => setTimeout(r, 50));
         fire(b, "drop"); fire(a, "dragend");
         return dt.types.join(",");`,
        '.kb-item[data-item="itemA1"]',
        '.kb-col[data-col="done"] .kb-list',
      );
      assert.equal(r.ok, true, JSON.stringify(r));
    }
    await until(async () => (await colOf()) === "done", { what: "the item in DONE" });
    console.log(`kanban drag: ${dragWay} (drag events seen during the pointer actions: ${pointerDrag})`);
    await screenshot(s, "studio-kanban-moved");
    await savedNodeEventually("kan00001", (n) => n.data.cards.find((c) => c.id === "itemA1").col === "done");
    await s.quit();
    s = null;
    s = await h.open();
    await layoutShown();
    await showWorkspace("Plan");
    await until(async () => (await s.findElements(By.css('.kb-col[data-col="done"] .kb-item[data-item="itemA1"]'))).length === 1, {
      what: "the moved item after the restart",
    });
    await screenshot(s, "studio-kanban-after-restart");
  });

  test("an image dropped on the image card shows; a file that is no readable image is refused", async () => {
    await showWorkspace("Misc");
    await until(async () => (await s.findElements(By.css(".react-flow__node-image .im-box"))).length === 1, { what: "the image card" });
    const dropFile = (kind) =>
      inPage(
        s,
        `const [kind] = args;
         let blob;
         if (kind === "good") {
           const c = document.createElement("canvas"); c.width = 320; c.height = 200;
           const g = c.getContext("2d");
           g.fillStyle = "#16a34a"; g.fillRect(0, 0, 320, 200);
           g.fillStyle = "#fde047"; g.fillRect(40, 40, 120, 120);
           blob = await new Promise((r) => c.toBlob(r, "image/png"));
         } else blob = new Blob(["this is not a picture"], { type: "image/png" });
         const dt = new DataTransfer();
         dt.items.add(new File([blob], kind + ".png", { type: "image/png" }));
         const box = document.querySelector(".react-flow__node-image .im-box");
         box.dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: dt }));
         box.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: dt }));
         return dt.files.length;`,
        kind,
      );
    const bad = await dropFile("bad");
    assert.equal(bad.ok, true, JSON.stringify(bad));
    const flash = await until(async () => {
      const el = await s.findElements(By.css(".react-flow__node-image .st-flash"));
      return el.length ? el[0].getText() : null;
    }, { what: "the refusal of an unreadable image" });
    assert.equal(flash, "This image could not be read");
    await screenshot(s, "studio-image-refused");
    assert.equal((await s.findElements(By.css(".react-flow__node-image img.im-picture"))).length, 0);
    const good = await dropFile("good");
    assert.equal(good.ok, true, JSON.stringify(good));
    const size = await until(
      () => s.executeScript("const i = document.querySelector('.react-flow__node-image img.im-picture'); return i && i.complete && i.naturalWidth ? [i.naturalWidth, i.naturalHeight] : null;"),
      { what: "the dropped picture" },
    );
    assert.deepEqual(size, [320, 200]);
    const saved = await savedNodeEventually("img00001", (n) => typeof n.data.src === "string");
    assert.match(saved.data.src, /^data:image\/png;base64,/);
    await screenshot(s, "studio-image-dropped");
  });

  test("a ticked checklist item is still ticked after a reload", async () => {
    await showWorkspace("Misc");
    // The card may still be settling in after the image test: find and press the tick afresh.
    await until(async () => {
      const tick = await s.findElement(By.css('.cl-row[data-item="chkA01"] .cl-tick[title="Check"]'));
      await tick.click();
      return true;
    }, { what: "a press on the tick" });
    await until(async () => (await s.findElement(By.css(".cl-ring")).getAttribute("title")) === "1/2 done", { what: "the ring at 1/2" });
    await savedNodeEventually("chk00001", (n) => n.data.items[0].done === true);
    await s.executeScript("location.reload()");
    await layoutShown();
    await showWorkspace("Misc");
    await until(async () => {
      const t = await s.findElements(By.css('.cl-row[data-item="chkA01"].done .cl-tick'));
      return t.length === 1 && (await t[0].getAttribute("title")) === "Uncheck";
    }, { what: "the ticked item after the reload" });
    await screenshot(s, "studio-checklist-reloaded");
  });
});
