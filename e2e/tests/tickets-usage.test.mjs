// The tickets card and the usage views end to end in the real application: the card's
// not-connected state and texts, a Jira site that could send the credentials elsewhere
// refused with its message before any request, and, over Claude Code and Codex CLI logs
// written into the temporary HOME, the usage pill's figure of today and the panel's totals
// against what `usage_stats` answers.
import assert from "node:assert/strict";
import { mkdirSync, utimesSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe } from "node:test";
import { By } from "selenium-webdriver";
import { command, needsUi, retype, screenshot, suiteSession, until } from "../lib/harness.mjs";

const HOUR = 3_600_000;
const DAY = 24 * HOUR;

function claudeLine(t, id, tokens, model = "claude-sonnet-4-20250514", session = "sess-1") {
  return JSON.stringify({
    type: "assistant",
    timestamp: new Date(t).toISOString(),
    sessionId: session,
    requestId: `req_${id}`,
    message: {
      role: "assistant",
      id: `msg_${id}`,
      model,
      content: [],
      usage: {
        input_tokens: tokens[0],
        output_tokens: tokens[1],
        cache_read_input_tokens: tokens[2],
        cache_creation_input_tokens: tokens[3],
      },
    },
  });
}

function codexLines(t) {
  const turn = { timestamp: new Date(t).toISOString(), type: "turn_context", payload: { cwd: "/tmp", model: "gpt-5-codex" } };
  const count = (at, total, input, cached, output) => ({
    timestamp: new Date(at).toISOString(),
    type: "event_msg",
    payload: {
      type: "token_count",
      info: {
        total_token_usage: { total_tokens: total },
        last_token_usage: { input_tokens: input, cached_input_tokens: cached, output_tokens: output, total_tokens: input + output },
      },
    },
  });
  return [turn, count(t + 1000, 1500, 1200, 200, 300), count(t + 2000, 1500, 1200, 200, 300), count(t + 60_000, 2400, 700, 100, 200)]
    .map((l) => JSON.stringify(l))
    .join("\n");
}

describe("tickets card and usage views", needsUi, () => {
  let s;
  const now = Date.now();
  const { h, test } = suiteSession("tickets-usage", { prepare: writeLogs, opened: (v) => (s = v) });

  function writeLogs(h) {
    // Claude Code: today within the last hour, and three days ago. Just after midnight the
    // two turns of today move closer to now, so that they are still of today.
    const project = path.join(h.home, ".claude", "projects", "-tmp-proj");
    mkdirSync(project, { recursive: true });
    const midnight = new Date(now).setHours(0, 0, 0, 0);
    const ago = (ms, share) => Math.min(ms, Math.floor((now - midnight) * share));
    const claude = [
      claudeLine(now - ago(20 * 60_000, 2 / 3), 1, [1200, 800, 30_000, 2000]),
      claudeLine(now - ago(10 * 60_000, 1 / 3), 2, [300, 200, 5000, 0], "claude-opus-4-1-20250805"),
      claudeLine(now - 3 * DAY, 3, [4000, 1000, 50_000, 5000], "claude-sonnet-4-20250514", "sess-2"),
    ];
    writeFileSync(path.join(project, "x.jsonl"), claude.join("\n") + "\n");
    // Codex CLI: one session two days ago.
    const d = new Date(now - 2 * DAY);
    const sessions = path.join(h.home, ".codex", "sessions", String(d.getFullYear()), "07", "04");
    mkdirSync(sessions, { recursive: true });
    writeFileSync(path.join(sessions, "rollout-e2e.jsonl"), codexLines(now - 2 * DAY) + "\n");
    utimesSync(path.join(project, "x.jsonl"), new Date(now), new Date(now));
  }

  const invoke = (cmd, args) => command(s, cmd, args);
  const text = (css) => s.executeScript("return document.querySelector(arguments[0])?.textContent ?? null", css);
  const clickText = (css, label) =>
    s.executeScript(
      `const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]);
       if (!el) return false; el.click(); return true;`,
      css,
      label,
    );
  const type = async (css, value) => retype(await s.findElement(By.css(css)), value);

  test("a new tickets card, nothing connected, shows the ClickUp connect form and its texts", async () => {
    assert.ok(await clickText("button", "Tools ⌄"));
    assert.ok(await clickText('[role="menuitem"]', "🎫Tickets (ClickUp / Jira)") || (await clickText('[role="menuitem"]', "🎫 Tickets (ClickUp / Jira)")));
    await until(() => text(".tk-form-title"), { what: "the connect form" });
    assert.equal(await text(".tk-card .st-title"), "Tickets · ClickUp");
    assert.equal(await text(".tk-form-title"), "Connect ClickUp");
    assert.match(await text(".tk-hint"), /^Create one in ClickUp → Settings → Apps\. The credentials stay on this computer and never enter the board file\.$/);
    const connect = await s.findElement(By.css(".tk-primary"));
    assert.equal(await connect.getText(), "Connect");
    assert.equal(await connect.isEnabled(), false, "Connect waits for a token");
    assert.equal(await s.executeScript("return document.querySelector('.tk-card input[name=token]').type"), "password");
    await type(".tk-card input[name=token]", "pk_123");
    assert.equal(await connect.isEnabled(), true);
    assert.equal(await text(".tk-card .st-actions"), "", "no refresh or settings while nothing is connected");
    await screenshot(s, "tickets-card-clickup");
  });

  test("a Jira site that could send the credentials elsewhere is refused with its message", async () => {
    assert.ok(await clickText(".tk-tab", "◈ Jira"));
    await until(async () => (await text(".tk-form-title")) === "Connect Jira Cloud", { what: "the Jira form" });
    assert.equal(await text(".tk-card .st-title"), "Tickets · Jira");
    assert.equal(await s.executeScript("return document.querySelector('.tk-card input[name=site]').value"), "");
    for (const site of ["evil.com@x.atlassian.net", "x.atlassian.net?.evil.com", "x.atlassian.net#@evil.com"]) {
      await type(".tk-card input[name=site]", site);
      await type(".tk-card input[name=email]", "ada@example.com");
      await type(".tk-card input[name=token]", "secret-token");
      await s.findElement(By.css(".tk-primary")).click();
      // A request would have failed as "Jira request failed: …" (nothing listens there);
      // the site is refused before one is made.
      await until(async () => (await text(".tk-card .tk-error")) !== null, { what: `the error for ${site}` });
      assert.equal(await text(".tk-card .tk-error"), "invalid Jira site", site);
      assert.equal(await text(".tk-form-title"), "Connect Jira Cloud", "the form stays");
    }
    const config = await invoke("tickets_config");
    assert.deepEqual(config, { clickup: false, jiraSite: null, jiraEmail: null }, "nothing stored");
    assert.deepEqual(h.openedUrls(), []);
    await screenshot(s, "tickets-card-jira-refused");
  });

  test("the usage pill shows today's figure from usage_summary", async () => {
    const summary = await invoke("usage_summary");
    const today = summary.today.input + summary.today.output + summary.today.cacheRead + summary.today.cacheWrite;
    assert.equal(today, 1200 + 800 + 30_000 + 2000 + 300 + 200 + 5000, "the logs of today are counted");
    await until(async () => (await text(".us-pill-today")) === "39.5k", { what: "the pill's figure of today" });
    assert.equal(await text(".us-pill-5h"), "2.5k");
    assert.equal(await s.executeScript("return document.querySelector('.us-pill').title"), "Claude Code token usage");
    await s.findElement(By.css(".us-pill")).click();
    await until(() => text(".us-popover .us-summary"), { what: "the popover" });
    const tiles = await s.executeScript(
      "return [...document.querySelectorAll('.us-popover .us-tile')].map((t) => [t.querySelector('.us-tile-label').textContent, t.title])",
    );
    const full = await s.executeScript("return [arguments[0].toLocaleString(), arguments[1].toLocaleString()]", today, 2500);
    assert.deepEqual(tiles.slice(0, 2), [
      ["Today", `${full[0]} tokens`],
      ["Last 5h", `${full[1]} tokens`],
    ]);
    await screenshot(s, "usage-pill-popover");
    await s.executeScript("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))");
    await until(async () => (await text(".us-popover")) === null, { what: "the popover closed" });
  });

  test("the usage panel's totals equal what usage_stats answers", async () => {
    await s.findElement(By.css('.right-rail [aria-label="Usage"]')).click();
    await until(() => text(".us-overview"), { what: "the overview" });
    const stats = await invoke("usage_stats");
    const tile = (label) =>
      s.executeScript(
        `const t = [...document.querySelectorAll('.us-stats .us-tile')].find((t) => t.querySelector('.us-tile-label').textContent === arguments[0]);
         return t ? { value: t.querySelector('.us-tile-value').textContent, title: t.title } : null;`,
        label,
      );
    const locale = (n) => s.executeScript("return arguments[0].toLocaleString()", n);
    const claudeTotal = 1200 + 800 + 30_000 + 2000 + 300 + 200 + 5000 + 4000 + 1000 + 50_000 + 5000;
    assert.equal(stats.claude.totalTokens, claudeTotal);
    assert.deepEqual(await tile("Total tokens"), { value: "99.5k", title: await locale(stats.claude.totalTokens) });
    assert.deepEqual(await tile("Sessions"), { value: await locale(stats.claude.sessions), title: "" });
    assert.equal((await tile("Active days")).value, `${stats.claude.activeDays}/${stats.claude.spanDays}`);
    assert.equal((await tile("Favorite model")).value, "sonnet-4");
    const cells = await s.executeScript("return document.querySelectorAll('.us-heat .us-cell[data-date]:not(.l0)').length");
    assert.equal(cells, stats.claude.days.length, "one coloured cell per active day");
    await screenshot(s, "usage-panel-claude-overview");

    assert.ok(await clickText(".us-tab", "Tokens"));
    await until(() => text(".us-table"), { what: "the tokens table" });
    const rows = await s.executeScript(
      "return [...document.querySelectorAll('.us-table tbody tr')].map((r) => [...r.children].map((c) => c.textContent.trim()))",
    );
    assert.deepEqual(
      rows.map((r) => [r[0], r[4]]),
      [
        ["sonnet-4", "94k"],
        ["opus-4-1", "5.5k"],
      ],
    );
    assert.equal(await text(".us-tokens-total"), "99.5k tokens");
    await screenshot(s, "usage-panel-claude-tokens");

    assert.ok(await clickText(".us-tab", "Codex"));
    await until(async () => (await tile("Total tokens")) || (await text(".us-table")), { what: "the Codex figures" });
    assert.ok(await clickText(".us-tab", "Overview"));
    assert.equal(stats.codex.totalTokens, 1000 + 200 + 300 + 600 + 100 + 200);
    assert.deepEqual(await tile("Total tokens"), { value: "2.4k", title: await locale(stats.codex.totalTokens) });
    assert.equal((await tile("Favorite model")).value, "gpt-5-codex");
    await screenshot(s, "usage-panel-codex-overview");
    assert.equal(await text(".us-footer"), "Read from local session logs · nothing leaves your machine");
  });
});
