import { describe, expect, it } from "vitest";
import { consoleFixture } from "../../app/testing/harness";
import { emptyWorkspace } from "../../board/document";
import type { Workspace } from "../../board/types";
import { agentConsoles, cardTargets, teamAgentIds } from "./push";

function workspace(): Workspace {
  const ws = emptyWorkspace("w1", "W", "/work/app");
  return {
    ...ws,
    consoles: {
      a: consoleFixture("a", { teamId: "t1" }),
      b: consoleFixture("b", { cliId: "codex", teamId: "t1" }),
      sh: consoleFixture("sh", { cliId: "shell", command: "$SHELL", teamId: "t1" }),
      c: consoleFixture("c"),
    },
    teams: { t1: { id: "t1", name: "Core", role: "", color: "#f00" } },
    edges: [
      { id: "e1", source: "card", target: "t1" },
      { id: "e2", source: "card", target: "a" },
      { id: "e3", source: "card", target: "sh" },
      { id: "e4", source: "other", target: "c" },
    ],
  };
}

describe("push targets", () => {
  it("all agents, a team and a card's wiring leave shell consoles out", () => {
    const ws = workspace();
    expect(agentConsoles(ws).map((c) => c.id)).toEqual(["a", "b", "c"]);
    expect(teamAgentIds(ws, "t1")).toEqual(["a", "b"]);
    expect(cardTargets(ws, "card")).toEqual(["a", "b"]);
  });
});
