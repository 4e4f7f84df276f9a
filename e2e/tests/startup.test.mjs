// Start-up with a slow login shell: the window and the page come up while the login shell is
// still working out the PATH; the page's commands wait for it and their children get the
// PATH it said; then the board comes. And the start-up report the benchmark reads.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { Harness, appBinary, boardShown, commandResult, needsUi, pageLoaded, screenshot, suiteSession, until } from "../lib/harness.mjs";

describe("start-up with a slow login shell", needsUi, () => {
  let s, gate, lateBin;
  const { h, test } = suiteSession("startup", {
    // Asked for the PATH, the login shell answers once the test lets it (or after about four
    // seconds, inside the application's limit for it), with a folder of its own in front; as
    // a console's shell it is a plain sh.
    prepare: (h) => {
      gate = path.join(h.home, "login-shell-may-answer");
      lateBin = path.join(h.home, "from-login-shell");
      mkdirSync(lateBin);
      h.fake(
        "login-shell",
        `#!/bin/sh
if [ "$1" = -l ] && [ "$2" = -i ] && [ "$3" = -c ]; then
  end=$(( $(date +%s) + 4 ))
  while [ ! -e '${gate}' ] && [ "$(date +%s)" -lt "$end" ]; do sleep 0.05; done
  PATH='${lateBin}':"$PATH" exec /bin/sh -c "$4"
fi
exec /bin/sh "$@"
`,
      );
    },
    board: false,
    opened: (v) => (s = v),
  });

  const startup = async () => {
    const r = await commandResult(s, "plugin:automation|startup");
    assert.equal(r.ok, true, JSON.stringify(r.value));
    return r.value;
  };

  test("the page loads before the login shell answers; its commands wait for the PATH it says", async () => {
    await pageLoaded(s);
    const early = await startup();
    const ask = `window.__late = null;
      window.__CORVESSA_INTERNALS__.invoke("run_check", { cwd: "~", cmd: 'printf %s "$PATH"' })
        .then((v) => (window.__late = { ok: true, v }), (e) => (window.__late = { ok: false, v: String(e) }));`;
    if (early.native["login-shell PATH captured"] === undefined) {
      assert.equal(early.native["core made"], undefined);
      assert.ok(early.documentStartMs > 0, "the page's document started");
      // A command sent now is held, not answered with a PATH the login shell has not said:
      // an answer that is there already came after the login shell's.
      await s.executeScript(ask);
      await new Promise((r) => setTimeout(r, 300));
      const answered = await s.executeScript("return window.__late");
      if (answered !== null) assert.notEqual((await startup()).native["login-shell PATH captured"], undefined);
    } else {
      // A machine slow enough that the page came after the login shell's four seconds: only
      // the order of the native side's moments and the PATH are checked.
      console.error(`the page's document started at ${early.documentStartMs} ms, after the login shell answered`);
      await s.executeScript(ask);
    }
    writeFileSync(gate, "");
    const late = await until(() => s.executeScript("return window.__late"), { what: "the command's answer" });
    assert.equal(late.ok, true, JSON.stringify(late));
    assert.ok(late.v.output.startsWith(`${lateBin}:${h.bin}:`), late.v.output);

    const after = await startup();
    const captured = after.native["login-shell PATH captured"];
    assert.ok(after.native["page requested"] < captured, JSON.stringify(after.native));
    assert.ok(after.native["core made"] >= captured, JSON.stringify(after.native));
    await boardShown(s);
    await screenshot(s, "startup-after-a-slow-login-shell");
  });

  test("the start-up marks are the page's own moments, placed on the process's timeline", async () => {
    await boardShown(s);
    const marks = await until(async () => {
      const v = await startup();
      return v.interactiveMs !== null && v.firstPaintMs !== null ? v : null;
    }, { what: "the start-up marks" });
    // The page's own entries, placed on the native side's clock through one round trip: each
    // lies within half of the trip's time of where it really is.
    const page = await s.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const before = performance.now();
      window.__CORVESSA_INTERNALS__.invoke("plugin:automation|startup", {}).then(({ nowMs }) => {
        const after = performance.now();
        const at = (name, type) => performance.getEntriesByType(type).find((e) => e.name === name)?.startTime;
        done({ shift: nowMs - (before + after) / 2, slack: (after - before) / 2,
          paint: at("first-contentful-paint", "paint") ?? performance.getEntriesByType("paint")[0]?.startTime,
          board: at("corvessa:board", "mark") });
      });`);
    const near = (what, mark, pageMs) =>
      assert.ok(Math.abs(mark - (page.shift + pageMs)) <= page.slack + 2, `${what}: ${mark} ms, the page's ${page.shift + pageMs} ± ${page.slack} ms`);
    near("first paint", marks.firstPaintMs, page.paint);
    // The board answers input after its mark, in the first frames after it.
    assert.ok(marks.interactiveMs >= page.shift + page.board - page.slack - 2, JSON.stringify({ marks, page }));
    assert.ok(marks.documentStartMs <= marks.firstPaintMs && marks.firstPaintMs <= marks.firstRenderMs, JSON.stringify(marks));
    assert.ok(marks.firstRenderMs <= marks.interactiveMs, JSON.stringify(marks));
  });

  test("without a GPU the page is painted on the CPU; consoles do not inherit that choice", async () => {
    await boardShown(s);
    const variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
    const gpu = existsSync("/dev/dri") && readdirSync("/dev/dri").some((n) => n.startsWith("renderD"));
    const [web] = h.helpers().web;
    assert.ok(web, "the page has a web process");
    const seen = readFileSync(`/proc/${web}/environ`, "utf8").split("\0").find((v) => v.startsWith(`${variable}=`));
    // A value the user gave is theirs, and stays theirs everywhere.
    const users = h.env[variable];
    assert.equal(seen, users !== undefined ? `${variable}=${users}` : gpu ? undefined : `${variable}=1`);
    const r = await commandResult(s, "run_check", { cwd: "~", cmd: `printenv ${variable} || echo unset` });
    assert.equal(r.ok, true, JSON.stringify(r.value));
    assert.equal(r.value.output.trim(), users ?? "unset");
  });
});

// The start-up benchmark starts the application as a user does, without a WebDriver session,
// and reads its start-up from the report the application writes once the board answers input.
describe("the start-up report", needsUi, () => {
  const h = new Harness();
  let app, ended;
  before(() => h.start());
  after(async () => {
    if (app && app.exitCode === null) {
      app.kill("SIGTERM");
      await ended;
    }
    await h.stop();
  });

  it("holds the marks and the page's own timeline, on one timeline", async () => {
    const report = path.join(h.home, "startup-report.json");
    app = spawn(appBinary(), [], { env: { ...h.env, CORVESSA_STARTUP_REPORT: report }, stdio: "ignore" });
    ended = new Promise((r) => app.on("exit", r));
    await until(() => existsSync(report) || app.exitCode !== null, { what: "the start-up report" });
    const r = JSON.parse(readFileSync(report, "utf8"));
    assert.ok(r.documentStartMs <= r.firstPaintMs && r.firstPaintMs <= r.firstRenderMs && r.firstRenderMs <= r.interactiveMs, JSON.stringify(r));
    // The page's entries are placed like the marks the page sends on its own.
    const entry = (type, name) => r.page.find((e) => e.type === type && (name === undefined || e.name === name));
    assert.ok(entry("navigation")?.responseEnd <= r.firstPaintMs, JSON.stringify(entry("navigation")));
    assert.ok(Math.abs(entry("paint").start - r.firstPaintMs) <= 2, JSON.stringify({ paint: entry("paint"), mark: r.firstPaintMs }));
    const board = entry("mark", "corvessa:board");
    assert.ok(board && board.start <= r.interactiveMs, JSON.stringify(board));
    assert.ok(r.requests.some((q) => q.path.endsWith("/index.html")), JSON.stringify(r.requests));
    assert.ok(r.native["page requested"] < r.documentStartMs, JSON.stringify(r.native));
  });
});
