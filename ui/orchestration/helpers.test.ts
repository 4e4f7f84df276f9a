import { describe, expect, it, vi } from "vitest";
import { boardHarness, consoleFixture, seedBoard } from "../app/testing/harness";
import { ManualClock } from "../app/testing/manualClock";
import {
  baseName,
  cliShortName,
  consoleColor,
  expandTilde,
  findConsole,
  firstJsonObject,
  focusConsole,
  nameColor,
  patchLoop,
  relativeAge,
  scrollbackTail,
  stripAnsi,
} from "./helpers";

const E = "\x1b";

describe("stripAnsi", () => {
  it.each([
    ["a coloured line, a window title and CRLF", `${E}]0;title\x07${E}[1;31mred${E}[0m\r\nnext\r`, "red\nnext\n"],
    ["OSC ended by ST", `${E}]8;;http://x${E}\\link${E}]8;;${E}\\`, "link"],
    ["unterminated OSC loses its introducer", `${E}]no end`, "no end"],
    ["DCS, PM and APC strings", `a${E}Pq#0;1${E}\\b${E}^pm${E}\\c${E}_apc${E}\\d`, "abcd"],
    ["private CSI with intermediates", `${E}[?25l${E}[2 q${E}[38;2;1;2;3mx`, "x"],
    ["two-character escapes and charset designations", `${E}M${E}(B${E})0y${E}D${E}\\`, "y"],
    ["private two-character escapes: cursor save and restore, keypad modes", `${E}7a${E}8b${E}=c${E}>`, "abc"],
    ["8-bit CSI, OSC and DCS", "\x9b31mred\x9b0m \x9d0;t\x07z \x90q\x9cw", "red z w"],
    ["other C0 and C1 controls go, TAB and LF stay", "a\x00\x07b\tc\x85d\x7fe\n", "ab\tcde\n"],
    ["five blank lines collapse to one", "a\n\n\n\n\n\nb", "a\n\nb"],
  ])("%s", (_, input, out) => {
    expect(stripAnsi(input)).toBe(out);
  });
});

describe("nameColor", () => {
  it("gives hsl(54, 79%, 54%) for abc", () => {
    expect(nameColor("abc")).toBe("hsl(54, 79%, 54%)");
  });

  it("hashes in unsigned 32-bit arithmetic: long names stay in range and match the exact hash", () => {
    const exact = (name: string) => {
      let h = 0n;
      for (const c of name) for (let i = 0; i < c.length; i++) h = (h * 31n + BigInt(c.charCodeAt(i))) % 2n ** 32n;
      return Number(h);
    };
    const names = ["frontend-reviewer-with-a-very-long-name", "Ωmega ✱ agent", "zzzzzzzzzzzzzz", "Agent 17", "x"];
    for (const name of names) {
      const h = exact(name);
      expect(nameColor(name)).toBe(`hsl(${20 + (h % 40)}, ${55 + (h % 30)}%, ${45 + (h % 15)}%)`);
    }
  });

  it("spreads names over the whole range", () => {
    const hues = new Set<number>();
    for (let i = 0; i < 400; i++) {
      const m = /^hsl\((\d+), (\d+)%, (\d+)%\)$/.exec(nameColor(`agent-${i}-${"q".repeat(i % 30)}`))!;
      const [h, s, l] = [Number(m[1]), Number(m[2]), Number(m[3])];
      expect(h >= 20 && h < 60 && s >= 55 && s < 85 && l >= 45 && l < 60).toBe(true);
      hues.add(h);
    }
    expect(hues.size).toBe(40);
  });
});

describe("firstJsonObject", () => {
  it.each([
    ["a fenced reply with prose around it", 'Here:\n```JSON\n{"a": 1}\n```\nDone.', { a: 1 }],
    ["a first brace that never closes, with a complete inner object", '{ "x": {"b": 2}', { b: 2 }],
    ["braces inside strings", '{"t": "a } b { c", "q": "\\" }"}', { t: "a } b { c", q: '" }' }],
    ["a broken object followed by a good one", '{oops} {"ok": true}', { ok: true }],
    ["no braces", "nothing here", null],
    ["an empty text", "", null],
  ])("%s", (_, text, out) => {
    expect(firstJsonObject(text)).toEqual(out);
  });
});

describe("small helpers", () => {
  it.each([
    [4_000, "now"],
    [59_000, "59s"],
    [90_000, "2m"],
    [61 * 60_000, "1h 1m"],
    [120 * 60_000, "2h"],
    [50 * 3_600_000, "2d"],
    [-10_000, "now"],
  ])("relativeAge %i ms ago is %s", (ago, text) => {
    const now = 1_700_000_000_000;
    expect(relativeAge(now - ago, now)).toBe(text);
  });

  it("relativeAge without a time, baseName, expandTilde and cliShortName", () => {
    expect([relativeAge(undefined, 5), relativeAge(0, 5)]).toEqual(["—", "—"]);
    expect(["/a/b/", "/", "C:\\x\\y", "plain"].map(baseName)).toEqual(["b", "/", "y", "plain"]);
    expect([expandTilde("~", "/Users/u/"), expandTilde("~/x", "/Users/u/"), expandTilde("~x", "/h")]).toEqual([
      "/Users/u/",
      "/Users/u/x",
      "~x",
    ]);
    expect(["claude", "gemini", "copilot", "opencode", "unknown"].map(cliShortName)).toEqual([
      "Claude",
      "Gemini",
      "Copilot",
      "OpenCode",
      "unknown",
    ]);
  });

  it("consoleColor takes the team colour, and the name colour once the team is gone", () => {
    const c = consoleFixture("a", { name: "scout", teamId: "T" });
    expect(consoleColor({ teams: { T: { id: "T", name: "X", role: "", color: "#123456" } } }, c)).toBe("#123456");
    expect(consoleColor({ teams: {} }, c)).toBe(nameColor("scout"));
  });

  it("findConsole looks through every workspace; patchLoop merges into the loop wherever it is", () => {
    const { board } = boardHarness();
    seedBoard(board);
    const other = { ...board.getState().workspaces[0]!, id: "ws2", consoles: { K: consoleFixture("K") } };
    const loop = { id: "L", prompt: "p", trigger: { type: "idle" as const, idleSec: 5 }, target: { type: "all" as const }, stop: {}, background: false, active: true, createdMs: 1, runs: 0 };
    other.loops = [loop];
    board.setState({ workspaces: [...board.getState().workspaces, other] });
    expect(findConsole(board, "K")?.workspace.id).toBe("ws2");
    expect(findConsole(board, "nope")).toBeUndefined();
    patchLoop(board, "L", { runs: 3, active: false });
    expect(board.getState().workspaces[1]!.loops[0]).toMatchObject({ id: "L", runs: 3, active: false, prompt: "p" });
  });

  it("scrollbackTail cleans the output and keeps its end; a failure reads as empty", async () => {
    const pty = { scrollback: vi.fn(async () => `${E}[32mhello${E}[0m\r\nworld`) };
    expect(await scrollbackTail(pty, "a", 8)).toBe("lo\nworld");
    expect(await scrollbackTail({ scrollback: async () => Promise.reject(new Error("no console a")) }, "a", 8)).toBe("");
  });

  it("focusConsole fits the view to the card, selects it alone and focuses its terminal 480 ms later", async () => {
    const { board } = boardHarness();
    seedBoard(board, {
      nodes: [
        { id: "A", type: "terminal", position: { x: 0, y: 0 }, data: {}, selected: true },
        { id: "B", type: "terminal", position: { x: 600, y: 0 }, data: {} },
      ],
    });
    document.body.innerHTML = '<div class="react-flow__node" data-id="B"><textarea class="xterm-helper-textarea"></textarea></div>';
    const clock = new ManualClock();
    const fitView = vi.fn();
    focusConsole({ fitView }, board, clock, "B");
    expect(fitView).toHaveBeenCalledWith({ nodes: [{ id: "B" }], duration: 450, padding: 0.25, maxZoom: 1.1 });
    expect(board.getState().ws()!.nodes.map((n) => [n.id, n.selected])).toEqual([
      ["A", false],
      ["B", true],
    ]);
    await clock.advance(479);
    expect(document.activeElement?.className).not.toBe("xterm-helper-textarea");
    await clock.advance(1);
    expect(document.activeElement?.className).toBe("xterm-helper-textarea");
  });
});
