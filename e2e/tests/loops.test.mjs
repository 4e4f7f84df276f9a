// Loops end to end, in the real application: a loop on a shell console with an output
// trigger and a command goal is made in the Loops panel (an unclosed group is refused on the
// way), fires when the console prints its pattern, types its instruction into the console,
// retires with "Loop retired — goal met" once the goal command passes, and is still there,
// retired and counted, after a restart.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import path from "node:path";
import { describe } from "node:test";
import { By } from "selenium-webdriver";
import { boardShown, command, needsUi, newConsole, readCards, retype, screenshot, suiteSession, until } from "../lib/harness.mjs";

describe("loops", needsUi, () => {
  let s;
  const { h, test } = suiteSession("loops", { bash: true, opened: (v) => (s = v) });
  const cards = () => readCards(s);
  const lines = (text) => (text ?? "").split("\n").map((l) => l.trimEnd());
  const invoke = (cmd, args) => command(s, cmd, args);
  const savedLoops = async () => {
    const board = await invoke("state_load", { key: "board" });
    return board.workspaces.find((w) => w.id === board.activeId).loops;
  };
  const openLoops = async () => {
    await s.findElement(By.css('.right-rail [aria-label="Loops"]')).click();
    await until(() => s.executeScript("return !!document.querySelector('.orc-panel')"), { what: "the Loops panel" });
  };
  const rowText = () => s.executeScript("return document.querySelector('.loops-row')?.innerText ?? ''");

  let shell;
  const flag = () => path.join(h.home, "loop-done.flag");

  test("a loop is made in the editor; an unclosed group is refused", async () => {
    shell = await newConsole(s, "Shell");
    await until(async () => /[$#]/.test((await cards())[0]?.screen ?? ""), { what: "the prompt" });

    await openLoops();
    const help = await s.findElement(By.css(".loops__help")).getText();
    assert.match(help, /^No loops yet\. A loop re-sends an instruction/);
    await s.findElement(By.css('[data-recipe="scratch"]')).click();
    await s.findElement(By.css(".loops-form textarea")).sendKeys(`touch ${flag()}; echo loop-fired-here`);
    await s.findElement(By.css('[data-trigger="output"]')).click();
    const pattern = await s.findElement(By.css(".loops-input--mono"));
    await retype(pattern, "(trigger");
    await s.findElement(By.xpath("//button[contains(., 'Pick consoles')]")).click();
    await s.findElement(By.xpath(`//div[contains(@class,'loops-chips')]/button[contains(., '${(await cards())[0].name}')]`)).click();
    await s.findElement(By.xpath("//label[contains(., 'When a goal is met')]/input")).click();
    const goal = await s.findElement(By.css(".loops-goal-cmd"));
    await retype(goal, `test -f ${flag()}`);
    await s.findElement(By.css(".loops-save")).click();
    const error = await until(() => s.executeScript("return document.querySelector('.loops-error')?.textContent"), { what: "the error" });
    assert.match(error, /^Invalid regex\./);
    await retype(pattern, "trigger-now");
    const summary = await s.findElement(By.css(".loops-summary")).getText();
    assert.match(summary, /^Whenever new output matches \/trigger-now\/, the instruction is sent to that console/);
    await screenshot(s, "loops-editor");
    await s.findElement(By.css(".loops-save")).click();
    await until(async () => (await rowText()).includes("watching output"), { what: "the loop in the list" });
    const [loop] = await until(async () => {
      const l = await savedLoops();
      return l.length === 1 && l;
    }, { what: "the saved loop" });
    assert.deepEqual(loop.trigger, { type: "output", pattern: "trigger-now" });
    assert.deepEqual(loop.target, { type: "pick", consoleIds: [shell] });
    assert.deepEqual(loop.stop, { goal: { kind: "command", cmd: `test -f ${flag()}` } });
    assert.equal(
      await s.executeScript(`return document.querySelector('.right-rail [aria-label="Loops"]').parentElement.innerText`).then((t) => /1/.test(t)),
      true,
    );
  });

  test("the output trigger fires, the instruction runs in the console, and the goal retires the loop", async () => {
    await invoke("pty_write", { id: shell, data: "echo trigger-now\r" });
    await until(async () => lines((await cards())[0]?.screen).includes("loop-fired-here"), { what: "the loop's instruction run" });
    assert.equal(existsSync(flag()), true);
    const shown = await until(
      async () => {
        const v = await s.executeScript(`
          const el = document.querySelector(".orc-hud");
          return el && { title: el.querySelector(".orc-hud__title").textContent, lines: [...el.querySelectorAll(".orc-hud__line")].map((l) => l.textContent) };`);
        return v && v.title === "Loop retired — goal met" && v;
      },
      { what: "the retirement on the HUD", timeout: 90_000 },
    );
    assert.match(shown.lines[0], /passes$/);
    await until(async () => (await rowText()).includes("goal met"), { what: "the retired row" });
    assert.match(await rowText(), /1 run\b/);
    // "now" at once, a few seconds later on a loaded machine.
    assert.match(await rowText(), /last check (now|\d+s): met — exit 0/);
    await screenshot(s, "loops-retired");
    await until(async () => {
      const [l] = await savedLoops();
      return l && l.active === false && l.endedReason === "goal" && l.runs === 1;
    }, { what: "the retired loop saved" });
  });

  test("the loop and its state survive a restart", async () => {
    await s.quit();
    s = null;
    s = await h.open();
    await boardShown(s, { what: "the board after the restart" });
    await openLoops();
    await until(async () => (await rowText()).includes("goal met"), { what: "the retired row after the restart" });
    assert.match(await rowText(), /1 run\b/);
    const [l] = await savedLoops();
    assert.equal(l.endedReason, "goal");
  });
});
