import { describe, expect, it } from "vitest";
import { ticket } from "./testing";
import { CLOSING_LINE, cutCodePoints, orchestratorOrder, ticketAge, ticketWorkOrder, webUrl } from "./workOrder";


describe("ticketWorkOrder", () => {
  it("gives five pieces for a full ticket, the description and closing sentence after an empty line", () => {
    expect(ticketWorkOrder(ticket())).toBe(
      [
        "Work on Jira ticket ABC-1: Fix login",
        "Bug · status: To Do · priority: High · Web",
        "https://x.atlassian.net/browse/ABC-1",
        "",
        "Description:",
        "Users cannot log in.",
        "",
        CLOSING_LINE,
      ].join("\n"),
    );
  });

  it("drops empty pieces: no details, no description block", () => {
    const t = ticket({ provider: "clickup", description: "  \n ", kind: null, priority: null, project: null, status: "" });
    expect(ticketWorkOrder(t)).toBe(`Work on ClickUp ticket ABC-1: Fix login\nhttps://x.atlassian.net/browse/ABC-1\n\n${CLOSING_LINE}`);
  });

  it("cuts a long description at 4,000 code points and says so", () => {
    const order = ticketWorkOrder(ticket({ description: "a".repeat(5000) }));
    expect(order).toContain(`Description:\n${"a".repeat(4000)}\n[…truncated, see the ticket]\n\n${CLOSING_LINE}`);
    expect(order).not.toContain("a".repeat(4001));
  });
});

describe("cutCodePoints", () => {
  const emoji = "😀"; // two UTF-16 units
  it.each([
    ["short text", "abc", 4, "abc", false],
    ["exactly the limit", "abcd", 4, "abcd", false],
    ["emoji straddling the boundary is kept whole", "abc" + emoji + "def", 4, "abc" + emoji, true],
    ["emoji right after the boundary is left out whole", "abcd" + emoji, 4, "abcd", true],
    ["only emoji", emoji.repeat(5), 4, emoji.repeat(4), true],
    ["emoji within the limit though the units exceed it", emoji.repeat(3), 4, emoji.repeat(3), false],
  ])("%s", (_name, text, limit, want, cut) => {
    const r = cutCodePoints(text, limit);
    expect(r).toEqual({ text: want, cut });
    expect(r.text).not.toMatch(/[\uD800-\uDBFF]$/);
  });

  it("never ends a work order's description inside a surrogate pair", () => {
    const description = "x".repeat(3999) + "😀" + "tail";
    const order = ticketWorkOrder(ticket({ description }));
    expect(order).toContain("x".repeat(3999) + "😀\n[…truncated");
  });
});

describe("orchestratorOrder", () => {
  it("one ticket is its work order; several are one split request", () => {
    const a = ticket();
    const b = ticket({ key: "ABC-2", title: "Second" });
    expect(orchestratorOrder([a])).toBe(ticketWorkOrder(a));
    expect(orchestratorOrder([a, b])).toBe(
      "Split these 2 tickets across the team (one agent per ticket when possible; give each agent the full ticket text):\n\n" +
        `${ticketWorkOrder(a)}\n\n---\n\n${ticketWorkOrder(b)}`,
    );
  });
});

describe("ticketAge", () => {
  const now = 1_000_000_000_000;
  it.each([
    [0, ""],
    [now, "1m"],
    [now - 10_000, "1m"],
    [now - 59 * 60_000, "59m"],
    [now - 60 * 60_000, "1h"],
    [now - 47 * 3_600_000, "47h"],
    [now - 48 * 3_600_000, "2d"],
    [now - 100 * 3_600_000, "4d"],
  ])("%d → %s", (updated, want) => expect(ticketAge(updated, now)).toBe(want));
});

describe("webUrl", () => {
  it.each([
    ["https://x.atlassian.net/browse/A-1", "https://x.atlassian.net/browse/A-1"],
    ["http://example.com", "http://example.com/"],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["corvessa://localhost/index.html", null],
    ["data:text/html,<b>x</b>", null],
    ["", null],
    ["not a url", null],
  ])("%s", (url, want) => expect(webUrl(url)).toBe(want));
});
