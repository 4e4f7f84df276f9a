import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { cliInstallPages } from "../config";
import { flushMicrotasks } from "../testing/manualClock";
import { loadedServices, mountWith, type TestSetup } from "../testing/mount";
import { preloadOnboardingViews, TourMount, WelcomeMount } from "../slots";

// The dialogs load their code on first use; here it is in before each test draws them.
beforeAll(() => preloadOnboardingViews());

afterEach(cleanup);

const cli = (id: string, installed: boolean) => ({ id, name: id, command: id, installed, path: installed ? `/usr/bin/${id}` : null });

/** A first start: nothing stored, an empty board in /home/ada/project. */
async function firstStart(prepare: (s: TestSetup) => void = () => {}) {
  const setup = loadedServices();
  setup.bridge.answer("state_load", null);
  setup.bridge.answer("llm_get_settings", { engine: "groq", groqModel: "openai/gpt-oss-120b", hasGroqKey: false });
  setup.bridge.answer("cli_detect", [cli("claude", false), cli("codex", true), cli("gemini", false)]);
  prepare(setup);
  mountWith(
    setup,
    <>
      <WelcomeMount />
      <TourMount />
    </>,
  );
  await act(() => flushMicrotasks());
  return setup;
}

const dialog = () => document.querySelector('[role="dialog"][aria-label="Welcome to Corvessa"]');
const heading = () => document.querySelector(".wc-heading")?.textContent;
const onboardingSaves = (s: TestSetup) =>
  s.bridge.argsOf("state_save").filter((a) => (a as { key: string }).key === "onboarding").map((a) => (a as { value: unknown }).value);
const click = async (text: string) => {
  fireEvent.click(screen.getByText(text));
  await act(() => flushMicrotasks());
};

describe("welcome dialog", () => {
  it("walks its four steps, writing the folder, the default agent found and the key, then starts the tour", async () => {
    const setup = await firstStart((s) => s.bridge.answer("fs_pick_folder", "/srv/app"));
    expect(dialog()).not.toBeNull();
    expect(document.activeElement).toBe(dialog());
    expect(onboardingSaves(setup)).toEqual([{ welcomeDone: false, tourDone: false, version: 1 }]);

    // 1: what it is, in this platform's words.
    expect(heading()).toBe("Welcome to Corvessa");
    expect(document.querySelector(".wc-pillars")?.textContent).toContain("Your code and sessions stay on this computer.");
    expect(document.querySelector(".wc-dots")?.getAttribute("aria-label")).toBe("Step 1 of 4");
    expect(screen.queryByText("Back")).toBeNull();

    // 2: the folder, with the home folder as "~"; a picked one becomes the workspace's.
    await click("Next");
    expect(heading()).toBe("Pick your project folder");
    expect(document.querySelector(".wc-path")?.textContent).toBe("~/project");
    await click("Choose…");
    expect(setup.services.board.getState().ws()?.cwd).toBe("/srv/app");
    expect(document.querySelector(".wc-path")?.textContent).toBe("/srv/app");

    // 3: the agents found; the default moves to the first installed one.
    await click("Next");
    expect(heading()).toBe("Agents on this computer");
    expect(setup.bridge.callsOf("cli_detect")).toHaveLength(1);
    expect(setup.services.ui.getState().defaultCli).toBe("codex");
    const select = document.querySelector<HTMLSelectElement>(".wc-field select")!;
    expect([...select.options].map((o) => o.value)).toEqual(["codex", "shell"]);
    const rows = [...document.querySelectorAll(".wc-cli")].map((r) => [r.getAttribute("data-cli"), r.textContent]);
    expect(rows.slice(0, 3)).toEqual([
      ["claude", "Claude CodeInstall ↗"],
      ["codex", "Codex"],
      ["gemini", "Gemini CLIInstall ↗"],
    ]);
    fireEvent.click(screen.getAllByText("Install ↗")[0]!);
    await act(() => flushMicrotasks());
    expect(setup.bridge.argsOf("plugin:opener|open_url")).toEqual([{ url: cliInstallPages.claude }]);

    // Enter in the key field saves the key and moves on.
    const key = document.querySelector<HTMLInputElement>('input[type="password"]')!;
    expect(key.placeholder).toBe("gsk_…");
    fireEvent.change(key, { target: { value: "  gsk_abc \n" } });
    key.focus();
    fireEvent.keyDown(key, { key: "Enter" });
    await act(() => flushMicrotasks());
    expect(setup.bridge.argsOf("llm_set_groq_key")).toEqual([{ key: "gsk_abc" }]);
    expect(heading()).toBe("How do you want to start?");
    // Back and Next again with an empty field saves nothing more; the placeholder says a key is stored.
    await click("Back");
    expect(document.querySelector<HTMLInputElement>('input[type="password"]')!.placeholder).toBe(
      "Saved ✓ — paste a new one to replace it",
    );
    await click("Next");
    expect(setup.bridge.callsOf("llm_set_groq_key")).toHaveLength(1);
    // The welcome never changes the planner's engine.
    expect(setup.bridge.callsOf("llm_set_settings")).toHaveLength(0);

    // 4: what to start with, named after the default agent.
    const cards = [...document.querySelectorAll('[role="radio"]')];
    expect(cards.map((c) => c.getAttribute("aria-checked"))).toEqual(["true", "false", "false"]);
    expect(cards[1]!.textContent).toContain("A single Codex console in the middle of the board.");
    expect(cards[2]!.textContent).toContain("Start from scratch. Ctrl+T opens an agent any time.");
    fireEvent.click(cards[1]!);
    await click("Finish");
    const ws = setup.services.board.getState().ws()!;
    expect(Object.values(ws.consoles).map((c) => [c.cliId, c.cwd])).toEqual([["codex", "/srv/app"]]);
    expect(dialog()).toBeNull();
    expect(onboardingSaves(setup).at(-1)).toEqual({ welcomeDone: true, tourDone: false, version: 1 });
    expect(setup.services.onboarding.getState().tourActive).toBe(true);
  });

  it("the starter team: an orchestrator with FRONTEND ×2, BACKEND ×2 and REVIEWERS ×1 wired to it, once", async () => {
    const setup = await firstStart();
    for (let i = 0; i < 3; i++) await click("Next");
    await click("Finish");
    const ws = setup.services.board.getState().ws()!;
    const orcs = ws.nodes.filter((n) => n.type === "orchestrator");
    expect(orcs).toHaveLength(1);
    const teams = Object.values(ws.teams);
    expect(teams.map((t) => [t.name, Object.values(ws.consoles).filter((c) => c.teamId === t.id).length])).toEqual([
      ["FRONTEND", 2],
      ["BACKEND", 2],
      ["REVIEWERS", 1],
    ]);
    expect(Object.values(ws.consoles).every((c) => c.cliId === "codex")).toBe(true);
    expect(ws.edges.filter((e) => e.source === orcs[0]!.id).map((e) => e.target).sort()).toEqual(teams.map((t) => t.id).sort());

    // Shown again on a board that has an orchestrator: no second one.
    act(() => setup.services.onboarding.getState().reset());
    for (let i = 0; i < 3; i++) await click("Next");
    await click("Finish");
    const after = setup.services.board.getState().ws()!;
    expect(after.nodes.filter((n) => n.type === "orchestrator")).toHaveLength(1);
    expect(Object.keys(after.teams)).toHaveLength(6);
  });

  it("a key that cannot be saved keeps the dialog on the agents step with the key text", async () => {
    const setup = await firstStart((s) => s.bridge.reject("llm_set_groq_key", "disk full"));
    await click("Next");
    await click("Next");
    const key = document.querySelector<HTMLInputElement>('input[type="password"]')!;
    fireEvent.change(key, { target: { value: "gsk_x" } });
    await click("Next");
    expect(document.querySelector(".wc-error")?.textContent).toBe("Couldn't save the Groq key: disk full");
    expect(heading()).toBe("Agents on this computer");
    expect(document.querySelector<HTMLInputElement>('input[type="password"]')!.value).toBe("gsk_x");
    expect(setup.services.onboarding.getState().state.welcomeDone).toBe(false);
  });

  it("Escape skips without the tour, except while busy; the key goes no further", async () => {
    let release!: () => void;
    const setup = await firstStart((s) => s.bridge.handle("llm_set_groq_key", () => new Promise<null>((r) => (release = () => r(null)))));
    const seen: string[] = [];
    const see = (e: KeyboardEvent) => seen.push(e.key);
    window.addEventListener("keydown", see);
    await click("Next");
    await click("Next");
    fireEvent.change(document.querySelector('input[type="password"]')!, { target: { value: "gsk_x" } });
    await click("Next");
    expect(screen.getByText("Saving…")).toBeTruthy();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(dialog()).not.toBeNull();
    await act(async () => {
      release();
      await flushMicrotasks();
    });
    expect(heading()).toBe("How do you want to start?");
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(dialog()).toBeNull();
    window.removeEventListener("keydown", see);
    expect(seen).toEqual([]);
    expect(onboardingSaves(setup).at(-1)).toEqual({ welcomeDone: true, tourDone: false, version: 1 });
    expect(setup.services.onboarding.getState().tourActive).toBe(false);
  });

  it("does not show on a board that already has agents", async () => {
    const setup = loadedServices({
      consoles: { c1: { id: "c1", name: "Pip", cliId: "shell", command: "sh", args: [], cwd: "/p", status: "resting" } },
    });
    setup.bridge.answer("state_load", null);
    mountWith(setup, <WelcomeMount />);
    await act(() => flushMicrotasks());
    expect(dialog()).toBeNull();
    expect(onboardingSaves(setup)).toEqual([{ welcomeDone: true, tourDone: true, version: 1 }]);
  });
});
