// Terminal cards, team frames and the chrome around them end to end, as a new user meets
// them: a right-rail tooltip goes with the click that opens a drawer; a team frame's menu
// lies over its member cards and every item can be clicked; a console with a long name keeps
// its controls on the card; an agent that waits for a permission still says so after a
// reload of the page; and screenshots of the settings panel, the Tools menu and the
// new-console dialog in the theme's colours, in the real application under Xvfb.
import assert from "node:assert/strict";
import { describe } from "node:test";
import { By } from "selenium-webdriver";
import {
  chooseCli,
  command,
  fitView,
  launchConsole,
  needsUi,
  openConsoleDialog,
  readCards,
  retype,
  screenshot,
  suiteSession,
  until,
} from "../lib/harness.mjs";

const PERMISSION = "Claude needs your permission to use Bash";

// A stand-in for Claude Code that starts, then asks for a permission through its
// "Notification" hook (curl to the hook server) and waits.
const FAKE_CLAUDE = `#!/usr/bin/env node
const { spawnSync } = require("node:child_process");
const args = process.argv.slice(2);
const at = args.indexOf("--settings");
const hooks = at >= 0 ? JSON.parse(args[at + 1]).hooks : {};
const fire = (event, extra = {}) => {
  const group = hooks[event];
  if (group) spawnSync("/bin/sh", ["-c", group[0].hooks[0].command], { input: JSON.stringify({ session_id: "e2e-perm-1", ...extra }) });
};
process.stdout.write("fake claude asking for a permission\\r\\n");
fire("SessionStart");
setTimeout(() => {
  fire("Notification", { message: ${JSON.stringify(PERMISSION)} });
  process.stdout.write("Allow Bash? (y/n)\\r\\n");
}, 500);
process.stdin.on("data", () => {});
`;

describe("terminal cards, team frames and dialogs", needsUi, () => {
  let s;
  const { test } = suiteSession("cards", {
    fakes: { claude: FAKE_CLAUDE },
    board: { also: ".eb-panel", what: "the empty board" },
    opened: (v) => (s = v),
  });
  const cards = () => readCards(s);
  const card = async (id) => (await cards()).find((c) => c.id === id);
  const invoke = (cmd, args) => command(s, cmd, args);
  const exists = (css) => s.executeScript("return !!document.querySelector(arguments[0])", css);
  // Whether a press at the centre of the element reaches it (nothing lies over it).
  const reachable = (css) =>
    s.executeScript(
      `const el = document.querySelector(arguments[0]);
       if (!el) return false;
       const r = el.getBoundingClientRect();
       const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
       return !!hit && (hit === el || el.contains(hit));`,
      css,
    );

  test("a right-rail tooltip goes when its click opens the drawer", async () => {
    const settings = await s.findElement(By.css('.right-rail [aria-label="Settings"]'));
    await s.actions({ async: true }).move({ origin: settings }).perform();
    await until(() => exists(".rrail-tip"), { what: "the tooltip" });
    await settings.click();
    await until(() => exists(".drawer .settings"), { what: "the settings drawer" });
    assert.equal(await exists(".rrail-tip"), false, "the tooltip is gone with the click");
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await exists(".rrail-tip"), false, "and stays gone");
    await screenshot(s, "cards-settings-panel");

    // The Tools menu shows every tool's icon, glyphs included.
    await s.findElement(By.css(".tools-menu-wrap > button")).click();
    await until(() => exists(".tools-menu-wrap .menu"), { what: "the Tools menu" });
    await screenshot(s, "cards-tools-menu");
    await s.findElement(By.css(".tools-menu-wrap > button")).click();
    await settings.click();
    await until(async () => !(await exists(".drawer")), { what: "the drawer to close" });
  });

  let members;

  test("a team frame's menu lies over its member cards and each of its items works", async () => {
    await s.findElement(By.css(".eb-action--primary")).click();
    await s.findElement(By.css('input[placeholder^="Team name"]')).sendKeys("crew");
    const allShell = await s.findElements(By.css('.tc-fill-btn[title="All Shell"]'));
    if (allShell.length > 0) await allShell[0].click();
    await s.findElement(By.css(".tc-spawn")).click();
    await until(() => exists(".team-frame"), { what: "the team frame" });
    members = await until(async () => {
      const list = await cards();
      return list.length >= 2 ? list.map((c) => c.id) : null;
    }, { what: "the member cards" });

    // Fit the frame into view so that its cards lie below the menu button. The fit animates:
    // wait until the view has come to rest and the button is the thing under its own centre,
    // however slowly the machine draws.
    await fitView(s);
    await until(() => reachable(".team-menu-btn"), { what: "the menu button in reach" });

    const openMenu = async () => {
      await s.findElement(By.css(".team-menu-btn")).click();
      await until(() => exists(".team-menu"), { what: "the team menu" });
    };
    await openMenu();
    const items = await s.executeScript(`return [...document.querySelectorAll(".team-menu .menu-item")].map((b, i) => i)`);
    assert.equal(items.length, 4);
    for (const i of items) {
      assert.equal(await reachable(`.team-menu .menu-item:nth-child(${i + 1})`), true, `menu item ${i + 1} lies over the cards`);
    }
    const widths = await s.executeScript(
      `return { menu: document.querySelector(".team-menu").getBoundingClientRect().width,
                frame: document.querySelector(".team-frame").getBoundingClientRect().width }`,
    );
    assert.ok(widths.menu < 260 && widths.menu < widths.frame, `the menu is as wide as its items: ${JSON.stringify(widths)}`);
    await screenshot(s, "cards-team-menu");

    await s.findElement(By.xpath("//div[contains(@class,'team-menu')]//button[.='Pause team']")).click();
    await until(async () => (await cards()).every((c) => c.pill === "PAUSED"), { what: "every member paused" });
    await openMenu();
    await s.findElement(By.xpath("//div[contains(@class,'team-menu')]//button[.='Resume team']")).click();
    await until(async () => (await cards()).every((c) => c.pill !== "PAUSED"), { what: "every member resumed" });
    await openMenu();
    await s.findElement(By.xpath("//div[contains(@class,'team-menu')]//button[.='Dissolve team']")).click();
    await until(async () => !(await exists(".team-frame")), { what: "the frame to go" });
    assert.equal((await cards()).length, members.length, "the consoles stay");
  });

  test("a console with a long name keeps its controls on the card and can be closed", async () => {
    await openConsoleDialog(s);
    await chooseCli(s, "Shell");
    // The worktree box checked for the picture, then cleared again.
    await s.findElement(By.css(".modal .check input")).click();
    await screenshot(s, "cards-new-console-dialog");
    await s.findElement(By.css(".modal .check input")).click();
    const name = "An uncommonly long console name that goes on and on";
    await retype(await s.findElement(By.css(".modal .field-row input")), name);
    const id = await launchConsole(s);
    assert.equal((await card(id)).name, name);
    // The card lands beside the others; bring it into view.
    await s.findElement(By.css(`.react-flow__node[data-id="${id}"] .term-actions button[title="Zoom to"]`));
    await s.executeScript(
      `document.querySelector('.react-flow__node[data-id="' + arguments[0] + '"] .term-actions button[title="Zoom to"]').click()`,
      id,
    );
    await new Promise((r) => setTimeout(r, 700));

    const layout = await s.executeScript(
      `const n = document.querySelector('.react-flow__node[data-id="' + arguments[0] + '"]');
       const box = n.querySelector(".term-card").getBoundingClientRect();
       const nameEl = n.querySelector(".term-name");
       const inside = [".term-pill", ".term-team-select", ...[...n.querySelectorAll(".term-actions button")].map((_, i) => ".term-actions button:nth-of-type(" + (i + 1) + ")")]
         .map((sel) => { const r = n.querySelector(sel).getBoundingClientRect(); return [sel, r.left >= box.left - 0.5 && r.right <= box.right + 0.5]; });
       return { inside, cut: nameEl.scrollWidth > nameEl.clientWidth, overflow: getComputedStyle(nameEl).textOverflow, title: nameEl.title };`,
      id,
    );
    for (const [sel, ok] of layout.inside) assert.equal(ok, true, `${sel} stays on the card`);
    assert.equal(layout.cut, true, "the name is cut");
    assert.equal(layout.overflow, "ellipsis");
    assert.equal(layout.title, name);
    await screenshot(s, "cards-long-name");

    const close = (title) => s.findElement(By.css(`.react-flow__node[data-id="${id}"] .term-actions button[title="${title}"]`));
    assert.equal(await reachable(`.react-flow__node[data-id="${id}"] .term-actions button[title="Close"]`), true);
    await (await close("Close")).click();
    await (await close("Click again to close")).click();
    await until(async () => !(await card(id)), { what: "the card to go" });
  });

  test("an agent waiting for a permission still needs you after a reload", async () => {
    await openConsoleDialog(s);
    await chooseCli(s, "Claude Code");
    const id = await launchConsole(s);
    await until(async () => (await card(id)).pill === "NEEDS YOU", { what: "needs you after the Notification hook" });
    assert.equal((await card(id)).tooltip, `needs you · ${PERMISSION}`);
    const listed = (await invoke("pty_list")).find((p) => p.id === id);
    assert.equal(listed.status, "needs_you");
    assert.equal(listed.statusDetail, PERMISSION);

    // The board is saved 600 ms after the last change.
    await new Promise((r) => setTimeout(r, 1000));
    await s.navigate().refresh();
    // The scrollback is written when the live session is re-attached, and the status taken
    // over at the same moment.
    await until(async () => (await card(id))?.screen?.includes("Allow Bash?"), { what: "the re-attached session" });
    const after = await card(id);
    assert.equal(after.pill, "NEEDS YOU");
    assert.equal(after.tooltip, `needs you · ${PERMISSION}`);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal((await card(id)).pill, "NEEDS YOU", "and it stays so");
    await screenshot(s, "cards-needs-you-after-reload");
  });
});
