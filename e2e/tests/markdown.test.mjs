// The Markdown studio end to end: a vault of three notes opened from the rail, a note reached
// through a wiki link, edited and saved to disk, the link graph, a PDF export to a chosen path,
// and a web link handed to the system opener, in the real application under Xvfb.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { inflateSync } from "node:zlib";
import { describe } from "node:test";
import { By } from "selenium-webdriver";
import { addCard, commandResult, needsUi, screenshot, suiteSession, until } from "../lib/harness.mjs";

const NOTES = {
  "Home.md": "# Home\n\nStart with [[Plan|the plan]].\n\n```sh\nif [[ -f notes ]]; then echo ok; fi\n```\n",
  "Plan.md":
    "# Plan\n\nThe plan links back [home](Home.md) and on to [[ideas]].\n\n" +
    "Read the [docs](https://example.invalid/docs) first.\n\n> [!TIP]\n> Keep the quokka paragraph short.\n",
  "Ideas.md": "# Ideas\n\n- [x] done\n- [ ] open\n",
};

// The text of every stream of a PDF file, inflated where it is compressed.
function pdfText(bytes) {
  const text = bytes.toString("latin1");
  const out = [text];
  const re = /stream\r?\n/g;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    const start = m.index + m[0].length;
    const end = text.indexOf("endstream", start);
    if (end < 0) break;
    try {
      out.push(inflateSync(bytes.subarray(start, end)).toString("latin1"));
    } catch {
      // An image or an uncompressed stream.
    }
    re.lastIndex = end;
  }
  return out.join("\n");
}

// The first page image of a PDF file (a JPEG stream), for a look at the export.
function firstPageImage(bytes) {
  const text = bytes.toString("latin1");
  const at = text.indexOf("/DCTDecode");
  if (at < 0) return null;
  const start = text.indexOf("stream", at) + "stream".length;
  const body = text[start] === "\r" ? start + 2 : start + 1;
  return bytes.subarray(body, text.indexOf("endstream", body));
}

describe("Markdown studio", needsUi, () => {
  let s;
  let vault;
  const { h, test } = suiteSession("markdown", {
    prepare: (h) => {
      vault = path.join(h.home, "vault");
      mkdirSync(vault);
      for (const [name, text] of Object.entries(NOTES)) writeFileSync(path.join(vault, name), text);
    },
    board: { what: "the window layout" },
    opened: (v) => (s = v),
  });
  const invoke = (cmd, args) => commandResult(s, cmd, args);
  const dialogs = async () => (await invoke("plugin:automation|dialogs")).value;
  const card = ".react-flow__node-markdown";
  const find = (css) => s.findElement(By.css(`${card} ${css}`));
  const title = () => s.executeScript(`return document.querySelector("${card} .st-title")?.textContent`);
  const button = (label) => s.findElement(By.xpath(`//div[contains(@class,'react-flow__node-markdown')]//button[normalize-space(.)='${label}']`));

  test("opens a vault from the rail and shows its notes", async () => {
    await addCard(s, "Markdown");
    await until(() => s.executeScript(`return !!document.querySelector("${card} .md-empty")`), { what: "the empty studio" });
    await button("Open vault folder…").click();
    await until(async () => (await dialogs()) === 1, { what: "the folder picker" });
    await invoke("plugin:automation|answer_dialog", { accept: true, path: vault });
    await until(
      async () => JSON.stringify(await s.executeScript(`return [...document.querySelectorAll("${card} .md-file")].map((f) => f.textContent)`)) ===
        JSON.stringify(["Home", "Ideas", "Plan"]),
      { what: "the three notes in the tree" },
    );
    assert.equal(await title(), "vault");
  });

  test("reads a note and follows a wiki link to another", async () => {
    await s.findElement(By.xpath(`//div[contains(@class,'md-file')][normalize-space(.)='Home']`)).click();
    await until(() => s.executeScript(`return !!document.querySelector("${card} .st-prose a.st-wikilink")`), { what: "the reading view" });
    // The shell test in the code sample stays literal.
    assert.match(await find(".st-prose pre code").getText(), /if \[\[ -f notes \]\]/);
    await screenshot(s, "markdown-reading-view");
    await find(".st-prose a.st-wikilink").click();
    await until(async () => (await title()) === "Plan", { what: "the Plan note" });
    await until(() => s.executeScript(`return !!document.querySelector("${card} .st-alert-tip")`), { what: "Plan's reading view" });
  });

  test("a web link goes to the system opener and the page stays", async () => {
    const before = h.openedUrls().length;
    await s.findElement(By.xpath(`//div[contains(@class,'st-prose')]//a[normalize-space(.)='docs']`)).click();
    await until(() => h.openedUrls().slice(before).includes("https://example.invalid/docs"), { what: "the opener" });
    assert.equal(await s.getCurrentUrl(), "corvessa://localhost/index.html");
    assert.equal(await title(), "Plan");
  });

  test("edits the note and the file changes on disk", async () => {
    await button("Edit").click();
    const editor = await find("textarea.md-editor");
    await editor.sendKeys("\nAn added line about zanzibar.");
    await until(() => s.executeScript(`return document.querySelector("${card} .md-state")?.textContent`) .then((t) => t === "● Edited" || t === "✓ Saved"), {
      what: "the status",
    });
    const file = path.join(vault, "Plan.md");
    await until(() => readFileSync(file, "utf8").includes("An added line about zanzibar."), { what: "the automatic save" });
    await until(async () => (await s.executeScript(`return document.querySelector("${card} .md-state").textContent`)) === "✓ Saved", {
      what: "the saved status",
    });
    assert.ok(readFileSync(file, "utf8").startsWith(NOTES["Plan.md"].trimEnd()));
    await screenshot(s, "markdown-edit-view");
  });

  test("the link graph shows the three notes and their links", async () => {
    await button("Graph").click();
    await until(async () => {
      const legend = await s.executeScript(`return document.querySelector("${card} .st-fgraph-legend")?.textContent`);
      return legend === "Link graph · 3 notes · 2 links" && legend;
    }, { what: "the graph legend" });
    assert.equal(await s.executeScript(`return document.querySelector("${card} .st-fgraph-canvas").dataset.notes`), "3");
    // Let the layout settle before the picture.
    await new Promise((r) => setTimeout(r, 2500));
    await screenshot(s, "markdown-link-graph");
  });

  test("exports the note as a PDF to the chosen path", async () => {
    await button("Reading").click();
    const chosen = path.join(h.home, "exports", "plan.pdf");
    await button("PDF").click();
    await until(async () => (await dialogs()) === 1, { what: "the save dialog" });
    await invoke("plugin:automation|answer_dialog", { accept: true, path: chosen });
    await until(async () => {
      if (existsSync(chosen)) return true;
      const flash = await s.executeScript(`return document.querySelector("${card} .md-flash")?.textContent || document.querySelector("#fatal-error")?.textContent`);
      if (flash && flash.startsWith("PDF")) throw new Error(flash);
      return false;
    }, { what: "the PDF file", timeout: 20000 });
    await until(() => s.executeScript(`return document.querySelector("${card} .md-flash")?.textContent`).then((t) => t === `Saved ${chosen}`), {
      what: "the saved message",
    });
    const bytes = readFileSync(chosen);
    assert.equal(bytes.subarray(0, 4).toString("latin1"), "%PDF");
    const page = firstPageImage(bytes);
    assert.ok(page && page[0] === 0xff && page[1] === 0xd8, "the page is a JPEG image");
    // A picture of the page: shown over the window for a moment, as the window takes PNG screenshots.
    await s.executeScript(
      `const img = document.createElement("img"); img.id = "pdf-page-view"; img.src = "data:image/jpeg;base64," + arguments[0];
       img.style = "position:fixed;left:0;top:0;height:100vh;z-index:100000;background:#fff"; document.body.appendChild(img);`,
      Buffer.from(page).toString("base64"),
    );
    await until(() => s.executeScript("return document.getElementById('pdf-page-view').complete"), { what: "the page picture" });
    // The page shows the note, not a blank sheet.
    const inked = await s.executeScript(`const img = document.getElementById("pdf-page-view");
      const c = document.createElement("canvas"); c.width = img.naturalWidth; c.height = img.naturalHeight;
      const g = c.getContext("2d"); g.drawImage(img, 0, 0);
      const d = g.getImageData(0, 0, c.width, c.height).data; let n = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] < 300) n++;
      return n;`);
    assert.ok(inked > 2000, `dark pixels on the page: ${inked}`);
    await screenshot(s, "markdown-pdf-page-1");
    await s.executeScript("document.getElementById('pdf-page-view').remove()");
    const text = pdfText(bytes);
    for (const words of ["Keep the quokka paragraph short.", "An added line about zanzibar.", "1 / 1"]) {
      assert.ok(text.includes(words), `the PDF holds "${words}"`);
    }
  });

  test("puts the note on the board as a file card", async () => {
    await button("+ Board").click();
    const fileCard = ".react-flow__node-md-card";
    await until(() => s.executeScript(`return document.querySelector("${fileCard} .st-prose h1")?.textContent === "Plan"`), {
      what: "the file card",
    });
    assert.equal(await s.executeScript(`return document.querySelector("${fileCard} .st-title").textContent`), "Plan");
    assert.match(await s.executeScript(`return document.querySelector("${fileCard} .md-words").textContent`), /^\d+ words · ~1 min$/);
    const [studioBox, cardBox] = await s.executeScript(`return [".react-flow__node-markdown", "${fileCard}"].map((q) => {
      const r = document.querySelector(q).getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top }; })`);
    assert.ok(cardBox.left > studioBox.right, "the card stands right of the studio");
    assert.ok(Math.abs(cardBox.top - studioBox.top) < 2, "at the studio's height");
  });
});
