import { describe, expect, it } from "vitest";
import { boardHarness, consoleFixture, seedBoard } from "../../app/testing/harness";
import { sequentialIds } from "../../app/testing/manualClock";
import { createHudStore } from "../hud";
import { pushFromCard } from "./MemoryCard";
import { createMemoryModel, newMemoryEntry } from "./model";

function setup(edges: { id: string; source: string; target: string }[]) {
  const h = boardHarness();
  h.bridge.handle("pty_write", () => null);
  seedBoard(h.board, {
    consoles: {
      a: consoleFixture("a", { teamId: "t1" }),
      b: consoleFixture("b", { teamId: "t1" }),
      sh: consoleFixture("sh", { cliId: "shell", teamId: "t1" }),
    },
    teams: { t1: { id: "t1", name: "Core", role: "", color: "#f00" } },
    edges,
  });
  const hud = createHudStore({ clock: h.clock, openSettings: () => {} });
  const model = createMemoryModel({ fs: h.ipc.fs, clock: h.clock, newId: sequentialIds("m"), homeDir: () => "/home/ada" });
  model.store.setState({ repo: { "/home/ada/project": [{ ...newMemoryEntry(sequentialIds("e"), "repo"), title: "Fact" }] } });
  return { ...h, hud, model };
}

describe("memory card push", () => {
  it("a card wired to a team and one of its consoles pushes once to each agent of the team", async () => {
    const t = setup([
      { id: "e1", source: "card", target: "t1" },
      { id: "e2", source: "card", target: "a" },
    ]);
    const done = pushFromCard(t, t.model, "card");
    await t.clock.advance(1000);
    expect(await done).toBe(true);
    const pastes = (t.bridge.argsOf("pty_write") as { id: string; data: string }[]).filter((w) => w.data !== "\r");
    expect(pastes.map((w) => w.id).sort()).toEqual(["a", "b"]);
    expect(t.hud.getState().lines[0]!.text).toBe("1 entries → 2 agents");
  });

  it("a card wired to nothing answers with the wiring hint and sends nothing", async () => {
    const t = setup([]);
    expect(await pushFromCard(t, t.model, "card")).toBe(false);
    expect(t.hud.getState().lines[0]!.text).toBe("Wire the card to consoles or team frames first (drag from its handle)");
    expect(t.bridge.callsOf("pty_write")).toEqual([]);
  });
});
