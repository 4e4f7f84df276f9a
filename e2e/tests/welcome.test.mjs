// The first start end to end: in a fresh HOME the welcome dialog shows; walking it through
// to "Finish" with the starter team starts the guided tour, whose spotlight lands on a
// visible element at every step; Escape typed into a terminal ends the tour without reaching
// the terminal; a second start shows neither.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe } from "node:test";
import { By, Key } from "selenium-webdriver";
import { needsUi, screenshot, suiteSession, until } from "../lib/harness.mjs";

// The tour as the page shows it: the step, and whether its spotlight surrounds a visible
// element carrying the step's anchor (the element met at the spotlight's centre belongs to
// it, and the spotlight is that element's box padded by 8 and kept 6 inside the window).
const READ_TOUR = `
  const spot = document.querySelector(".tour-spot");
  if (!spot) return null;
  const anchor = spot.dataset.anchor;
  const s = { x: parseFloat(spot.style.left), y: parseFloat(spot.style.top), w: parseFloat(spot.style.width), h: parseFloat(spot.style.height) };
  const hit = document.elementFromPoint(s.x + s.w / 2, s.y + s.h / 2);
  const el = [...document.querySelectorAll('[data-tour="' + anchor + '"]')].find((e) => e.contains(hit));
  let fits = false;
  if (el) {
    const r = el.getBoundingClientRect();
    const W = window.innerWidth, H = window.innerHeight;
    const x = Math.max(6, r.left - 8), y = Math.max(6, r.top - 8);
    const w = Math.min(W - 6, r.right + 8) - x, h = Math.min(H - 6, r.bottom + 8) - y;
    fits = Math.abs(x - s.x) < 1 && Math.abs(y - s.y) < 1 && Math.abs(w - s.w) < 1 && Math.abs(h - s.h) < 1 && w > 0 && h > 0;
  }
  return {
    anchor,
    title: document.querySelector(".tour-title")?.textContent,
    count: document.querySelector(".tour-count")?.textContent,
    main: document.querySelector(".tour-foot .pill-btn.primary")?.textContent,
    onElement: !!el,
    fits,
  };`;

describe("welcome and guided tour", needsUi, () => {
  let s;
  const { h, test } = suiteSession("welcome", { firstRun: true, board: false, opened: (v) => (s = v) });
  const onboardingFile = () => h.stateFile("onboarding");
  const welcomeShown = () => s.executeScript(`return !!document.querySelector('[role="dialog"][aria-label="Welcome to Corvessa"]')`);
  const heading = () => s.executeScript("return document.querySelector('.wc-heading')?.textContent ?? null");
  const next = async (expected) => {
    await s.findElement(By.css(".wc-main")).click();
    await until(async () => (await heading()) === expected, { what: `the step "${expected}"` });
  };
  const tour = () => s.executeScript(READ_TOUR);
  // The tour once its spotlight has settled on the step's element.
  const settled = (what) =>
    until(
      async () => {
        const a = await tour();
        if (!a || !a.fits) return null;
        await new Promise((r) => setTimeout(r, 450));
        const b = await tour();
        return b && b.fits && b.title === a.title ? b : null;
      },
      { what },
    );

  test("a first start in a fresh HOME shows the welcome dialog", async () => {
    await until(welcomeShown, { what: "the welcome dialog" });
    assert.equal(await heading(), "Welcome to Corvessa");
    const pillars = await s.executeScript("return document.querySelector('.wc-pillars').textContent");
    assert.match(pillars, /Your code and sessions stay on this computer\./);
    assert.deepEqual(JSON.parse(readFileSync(onboardingFile(), "utf8")), { tourDone: false, version: 1, welcomeDone: false });
    // Nothing of the tour yet.
    assert.equal(await s.executeScript("return !!document.querySelector('.tour-layer')"), false);
    await screenshot(s, "welcome-dialog");
  });

  test("its steps lead to the tour: the folder, the agents with install links for the system opener, the start", async () => {
    await next("Pick your project folder");
    // A fresh board works in the home folder.
    assert.equal(await s.executeScript("return document.querySelector('.wc-path').textContent"), "~");
    await next("Agents on this computer");
    // Once the detection is in, every missing CLI offers its install page.
    await until(() => s.executeScript("return document.querySelectorAll('.wc-cli .link-btn').length === 12"), {
      what: "the install links",
    });
    const handles = (await s.getAllWindowHandles()).length;
    await s.findElement(By.css('.wc-cli[data-cli="gemini"] .link-btn')).click();
    await until(() => h.openedUrls().includes("https://github.com/google-gemini/gemini-cli"), { what: "the opener" });
    assert.equal((await s.getAllWindowHandles()).length, handles);
    // No agent CLI is installed here: the consoles run the login shell.
    await s.findElement(By.css('.wc-field select option[value="shell"]')).click();
    await next("How do you want to start?");
    const checked = await s.executeScript(
      `return [...document.querySelectorAll('[role="radio"]')].map((c) => c.dataset.choice + ":" + c.getAttribute("aria-checked"))`,
    );
    assert.deepEqual(checked, ["starter:true", "one:false", "empty:false"]);
    await s.findElement(By.css(".wc-main")).click();
    await until(async () => !(await welcomeShown()), { what: "the dialog to close" });
    const first = await settled("the tour's first step");
    assert.equal(first.title, "A real terminal per agent");
    const consoles = await s.executeScript("return document.querySelectorAll('.react-flow__node-terminal').length");
    assert.equal(consoles, 5);
    assert.deepEqual(JSON.parse(readFileSync(onboardingFile(), "utf8")), { tourDone: false, version: 1, welcomeDone: true });
  });

  test("every step's spotlight lands on a visible element", async () => {
    // The steps whose element the page has, in order.
    const present = await s.executeScript(
      `return ["terminal", "orchestrator", "commandbar", "missionmap", "toolrail"].filter((a) => document.querySelector('[data-tour="' + a + '"]'))`,
    );
    assert.ok(present.includes("terminal") && present.includes("orchestrator") && present.includes("commandbar"), present.join());
    const seen = [];
    for (let i = 0; i < present.length; i++) {
      const step = await settled(`step ${i + 1}`);
      assert.equal(step.anchor, present[i]);
      assert.equal(step.onElement, true, step.anchor);
      assert.equal(step.count, `${i + 1} of ${present.length}`);
      seen.push(step.title);
      if (i < 3) await screenshot(s, `welcome-tour-step-${i + 1}-${step.anchor}`);
      if (i < present.length - 1) {
        assert.equal(step.main, "Next");
        await s.findElement(By.css(".tour-foot .pill-btn.primary")).click();
        await until(async () => (await tour())?.title !== step.title, { what: "the next step" });
      } else {
        assert.equal(step.main, "Finish");
      }
    }
    assert.deepEqual(seen.slice(0, 3), ["A real terminal per agent", "The orchestrator", "The command bar"]);
    assert.equal(seen.at(-1), "Studios");
  });

  test("Escape typed into a terminal ends the tour and does not reach the terminal", async () => {
    // A card the tour's bubble does not cover.
    const id = await s.executeScript(`return [...document.querySelectorAll(".react-flow__node-terminal")].find((n) => {
      const r = n.querySelector(".term-body").getBoundingClientRect();
      return n.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
    })?.dataset.id`);
    assert.ok(id);
    const screenText = () =>
      s.executeScript(`return document.querySelector('.react-flow__node[data-id="${id}"] .xterm-rows')?.innerText ?? ""`);
    await until(async () => /[$#] *$/m.test(await screenText()), { what: "the shell's prompt" });
    // The tour lets the press through to the card; the terminal takes the focus.
    await s.findElement(By.css(`.react-flow__node[data-id="${id}"] .term-body`)).click();
    const input = s.findElement(By.css(`.react-flow__node[data-id="${id}"] .xterm-helper-textarea`));
    // Enter goes to the terminal: the tour stays on its last step rather than finishing.
    await input.sendKeys("cat -v\n");
    await new Promise((r) => setTimeout(r, 500));
    assert.equal((await tour())?.title, "Studios");
    await input.sendKeys(Key.ESCAPE);
    await until(async () => (await tour()) === null, { what: "the tour to end" });
    await input.sendKeys("zz\n");
    await until(async () => (await screenText()).split("\n").some((l) => l.trimEnd() === "zz"), { what: "cat echoing zz" });
    const lines = (await screenText()).split("\n").map((l) => l.trimEnd());
    assert.ok(!lines.some((l) => l.includes("^[")), lines.join("\n"));
    await input.sendKeys(Key.chord(Key.CONTROL, "c"));
    assert.deepEqual(JSON.parse(readFileSync(onboardingFile(), "utf8")), { tourDone: true, version: 1, welcomeDone: true });
  });

  test("a second start shows neither the welcome nor the tour", async () => {
    await s.quit();
    s = await h.open();
    await until(() => s.executeScript("return document.querySelectorAll('.react-flow__node-terminal').length === 5"), {
      what: "the board again",
    });
    // Past the time a missing step would wait.
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal(await welcomeShown(), false);
    assert.equal(await s.executeScript("return !!document.querySelector('.tour-layer')"), false);
  });
});
