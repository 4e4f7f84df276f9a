// The diagram card in the real application: a sentence goes to the claude CLI (a fake on the
// temporary PATH answers), the answer is drawn as a Mermaid diagram and as a hand-drawn
// sketch, an SVG is saved into the workspace's diagrams folder and a PNG download lands in
// the Downloads folder of the temporary HOME.
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe } from "node:test";
import { By } from "selenium-webdriver";
import { addCard, commandResult, needsUi, screenshot, suiteSession, until } from "../lib/harness.mjs";

const SCENE = {
  title: "Checkout flow",
  groups: [{ id: "srv", label: "Backend" }],
  shapes: [
    { id: "shopper", kind: "ellipse", label: "Shopper" },
    { id: "api", kind: "rect", label: "Orders API", sub: "orders.ts", group: "srv" },
    { id: "paid", kind: "diamond", label: "Paid?", group: "srv" },
    { id: "ledger", kind: "rect", label: "Ledger", sub: "postgres", group: "srv" },
  ],
  edges: [
    { from: "shopper", to: "api", label: "POST" },
    { from: "api", to: "paid" },
    { from: "paid", to: "ledger", label: "yes" },
  ],
};
const MERMAID = "Here you go:\n```mermaid\nflowchart LR\n  Browser --> Gateway\n  Gateway --> Billing\n```\n";

describe("the diagram card", needsUi, () => {
  let s;
  const { h, test } = suiteSession("diagram", {
    prepare: (h) => {
      // claude -p --output-format text, the prompt on stdin: a scene when asked for one.
      writeFileSync(path.join(h.home, "scene.json"), JSON.stringify(SCENE));
      writeFileSync(path.join(h.home, "mermaid.txt"), MERMAID);
      h.fake(
        "claude",
        `#!/bin/sh\nin=$(cat)\nprintf '%s\\n' "$*" >> '${h.home}/claude-args.txt'\n` +
          `case "$in" in *"JSON scene"*) cat '${h.home}/scene.json';; *) cat '${h.home}/mermaid.txt';; esac\n`,
      );
    },
    board: { what: "the window layout" },
    opened: (v) => (s = v),
  });
  const card = () => s.findElement(By.css(".react-flow__node-diagram"));
  const clickText = async (selector, text) => {
    const els = await s.findElements(By.css(selector));
    for (const el of els) if ((await el.getText()).trim() === text) return el.click();
    throw new Error(`no ${selector} reading ${text}`);
  };
  const exportItem = async (label) => {
    await clickText(".react-flow__node-diagram .dg-export .st-btn", "Export ▾");
    await clickText(".react-flow__node-diagram .dg-menu-item", label);
  };
  const flash = () => s.executeScript("return document.querySelector('.react-flow__node-diagram .dg-flash')?.textContent ?? ''");

  test("draws a described diagram with mermaid", async () => {
    const set = await commandResult(s, "llm_set_settings", { settings: { engine: "claude" } });
    assert.equal(set.ok, true, JSON.stringify(set));
    await addCard(s, "Diagram");
    // The card's code loads when the first diagram card is shown.
    await until(async () => (await s.findElements(By.css(".react-flow__node-diagram .dg-tab"))).length > 0, { what: "the diagram card" });
    await clickText(".react-flow__node-diagram .dg-tab", "Mermaid");
    const input = await card().findElement(By.css(".dg-input"));
    await input.sendKeys("Request path of the shop");
    await clickText(".react-flow__node-diagram .dg-prompt .st-btn", "Generate");
    await until(
      () =>
        s.executeScript(
          "const t = [...document.querySelectorAll('.react-flow__node-diagram .st-diagram svg text, .react-flow__node-diagram .st-diagram svg tspan')].map((n) => n.textContent).join('|');" +
            "return ['Browser', 'Gateway', 'Billing'].every((w) => t.includes(w));",
        ),
      { what: "the mermaid SVG with the node labels" },
    );
    assert.equal(await s.executeScript("return document.querySelectorAll('.react-flow__node-diagram .st-diagram script, .react-flow__node-diagram foreignObject').length"), 0);
    const args = readFileSync(path.join(h.home, "claude-args.txt"), "utf8");
    assert.match(args, /^-p --output-format text$/m);
    await screenshot(s, "diagram-mermaid");
  });

  test("saves the SVG into the workspace's diagrams folder", async () => {
    await exportItem("Save SVG → diagrams/");
    await until(async () => (await flash()).startsWith("Saved "), { what: "the saved message" });
    const saved = (await flash()).slice("Saved ".length);
    assert.equal(path.basename(saved), "request-path-of-the-shop.svg");
    assert.equal(path.basename(path.dirname(saved)), "diagrams");
    assert.match(readFileSync(saved, "utf8"), /<svg[\s\S]*Gateway/);
  });

  test("draws the hand-drawn style and downloads it as PNG into ~/Downloads", async () => {
    await clickText(".react-flow__node-diagram .dg-tab", "Ink");
    await clickText(".react-flow__node-diagram .dg-prompt .st-btn", "Generate");
    await until(
      () =>
        s.executeScript(
          "const t = [...document.querySelectorAll('.react-flow__node-diagram .ink-host svg text')].map((n) => n.textContent);" +
            "return ['Checkout flow', 'Shopper', 'Orders API', 'Paid?', 'Ledger', 'POST'].every((w) => t.includes(w));",
        ),
      { what: "the hand-drawn scene" },
    );
    // Let the draw-in finish before the picture.
    await new Promise((r) => setTimeout(r, 2500));
    await screenshot(s, "diagram-ink");

    const downloads = path.join(h.home, "Downloads");
    await exportItem("Download PNG");
    await until(
      () => existsSync(downloads) && readdirSync(downloads).some((f) => f === "checkout-flow.png" && readFileSync(path.join(downloads, f)).length > 0),
      { what: "the PNG in ~/Downloads" },
    );
    const png = readFileSync(path.join(downloads, "checkout-flow.png"));
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    await until(async () => (await flash()) === "PNG downloaded", { what: "the download's message" });

    // A second download never replaces the first.
    await exportItem("Download PNG");
    await until(() => existsSync(path.join(downloads, "checkout-flow (1).png")) && readFileSync(path.join(downloads, "checkout-flow (1).png")).length > 0, {
      what: "the second PNG beside the first",
    });
  });

  test("copies the SVG where the platform allows it", async () => {
    await exportItem("Copy SVG");
    await until(async () => (await flash()) !== "" && (await flash()) !== "PNG downloaded", { what: "the copy message" });
    console.log(`copy SVG: ${await flash()}`);
  });
});
