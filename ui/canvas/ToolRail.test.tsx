import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { Loop } from "../board/types";
import { loadedServices, mountWith } from "../app/testing/mount";
import { RightRail, ToolRail } from "./ToolRail";

afterEach(cleanup);

const loop = (id: string, active: boolean): Loop => ({
  id,
  prompt: "go on",
  trigger: { type: "schedule", everyMin: 5 },
  target: { type: "all" },
  stop: {},
  background: false,
  active,
  createdMs: 0,
  runs: 0,
});

describe("right rail", () => {
  it("lists panel tools, then actions, then Settings", () => {
    const { container } = mountWith(loadedServices(), <RightRail />);
    const labels = [...container.querySelectorAll(".rrail-btn")].map((b) => b.getAttribute("aria-label"));
    expect(labels.slice(0, 6)).toEqual(["Loops", "Handoff", "Memory", "Usage", "Skills", "Document"]);
    expect(labels.slice(6, 8)).toEqual(["Orchestrator", "Mission Map"]);
    expect(labels.at(-1)).toBe("Settings");
    expect(labels).toHaveLength(21);
  });

  it("a badge follows the board, reads 99+ above 99 and is absent at 0", () => {
    const setup = loadedServices({ loops: [loop("a", true), loop("b", false)] });
    mountWith(setup, <RightRail />);
    const badge = () => screen.getByRole("button", { name: "Loops" }).querySelector(".rrail-badge")?.textContent ?? null;
    expect(badge()).toBe("1");
    const many = Array.from({ length: 150 }, (_, i) => loop(`l${i}`, true));
    const { board } = setup.services;
    act(() => board.setState({ workspaces: [{ ...board.getState().ws()!, loops: many }] }));
    expect(badge()).toBe("99+");
    act(() => board.setState({ workspaces: [{ ...board.getState().ws()!, loops: [] }] }));
    expect(badge()).toBeNull();
  });

  it("a badge that throws shows nothing", () => {
    const setup = loadedServices();
    setup.services.registry.tools.push({
      id: "broken",
      label: "Broken",
      icon: "!",
      action: () => {},
      badge: () => {
        throw new Error("no such workspace");
      },
    });
    mountWith(setup, <RightRail />);
    const button = screen.getByRole("button", { name: "Broken" });
    expect(button.querySelector(".rrail-badge")).toBeNull();
    expect(button.querySelector(".rrail-glyph")?.textContent).toBe("!");
  });

  it("a panel tool clicked twice opens and closes its drawer; Settings toggles; actions never show on", () => {
    const setup = loadedServices();
    const { ui } = setup.services;
    mountWith(setup, <RightRail />);
    const usage = screen.getByRole("button", { name: "Usage" });
    fireEvent.click(usage);
    expect(ui.getState().drawer).toBe("studio-usage");
    expect(usage.className).toBe("rrail-btn on");
    fireEvent.click(usage);
    expect(ui.getState().drawer).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(ui.getState().drawer).toBe("settings");
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(ui.getState().drawer).toBeNull();

    const note = screen.getByRole("button", { name: "Note" });
    fireEvent.click(note);
    expect(setup.services.board.getState().ws()!.nodes.map((n) => n.type)).toEqual(["note"]);
    expect(note.className).toBe("rrail-btn");
  });

  it("shows the label in a tooltip left of the hovered button", () => {
    mountWith(loadedServices(), <RightRail />);
    fireEvent.mouseEnter(screen.getByRole("button", { name: "Memory" }));
    expect(document.querySelector(".rrail-tip")?.textContent).toBe("Memory");
    fireEvent.mouseLeave(screen.getByRole("button", { name: "Memory" }));
    expect(document.querySelector(".rrail-tip")).toBeNull();
  });
});

describe("left rail", () => {
  it("shows the console button, the eleven card kinds, fit view and the minimap switch", () => {
    const setup = loadedServices();
    const { container } = mountWith(setup, <ToolRail />);
    const rail = container.querySelector("nav.tool-rail.panel")!;
    expect(rail.getAttribute("data-tour")).toBe("toolrail");
    const labels = [...rail.querySelectorAll(".rail-btn")].map((b) => b.getAttribute("title"));
    expect(labels).toEqual([
      "New console (Ctrl+T)",
      "Orchestrator",
      "Sticky note",
      "Markdown",
      "Web preview",
      "Code explorer",
      "Kanban",
      "Diagram",
      "Image",
      "Git",
      "Calendar",
      "Checklist",
      "Fit view",
      "Toggle minimap",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "New console" }));
    expect(setup.services.ui.getState().newConsoleOpen).toBe(true);
    const minimap = screen.getByRole("button", { name: "Toggle minimap" });
    expect(minimap.className).toBe("rail-btn on");
    fireEvent.click(minimap);
    expect(setup.services.ui.getState().showMinimap).toBe(false);
    expect(minimap.className).toBe("rail-btn");
  });

  it("adds a card of its size centred on the view; where one already stands the next lands shifted right", () => {
    const setup = loadedServices();
    mountWith(setup, <ToolRail />);
    fireEvent.click(screen.getByRole("button", { name: "Sticky note" }));
    fireEvent.click(screen.getByRole("button", { name: "Sticky note" }));
    // Orchestrator cards from the rail are ordinary cards with an ordinary id.
    fireEvent.click(screen.getByRole("button", { name: "Orchestrator" }));
    const nodes = setup.services.board.getState().ws()!.nodes;
    // Without a canvas box the window's centre (512, 384 here) is the view's centre.
    expect(nodes.map((n) => [n.type, n.position, n.width, n.height])).toEqual([
      ["note", { x: 382, y: 284 }, 260, 200],
      ["note", { x: 682, y: 344 }, 260, 200],
      ["orchestrator", { x: 962, y: 294 }, 420, 480],
    ]);
    expect(nodes[2]!.id).toMatch(/^t[0-9]{7}$/);
  });
});
