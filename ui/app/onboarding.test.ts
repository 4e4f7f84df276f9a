import { describe, expect, it } from "vitest";
import { boardHarness, seedBoard } from "./testing/harness";
import { createOnboardingStore } from "./onboarding";

function setup(stored: unknown, withConsole = false, reject = false) {
  const h = boardHarness();
  seedBoard(
    h.board,
    withConsole
      ? { consoles: { a: { id: "a", name: "Pip", cliId: "claude", command: "claude", args: [], cwd: "/", status: "starting" } } }
      : {},
  );
  if (reject) h.bridge.reject("state_load", "corrupt state onboarding: EOF");
  else h.bridge.answer("state_load", stored);
  const store = createOnboardingStore({ state: h.ipc.state, board: h.board, logger: { warn: () => {} } });
  return { ...h, store };
}

describe("onboarding load", () => {
  it.each([
    { label: "nothing stored, empty board", stored: null, withConsole: false, reject: false, state: { welcomeDone: false, tourDone: false }, saved: true },
    { label: "nothing stored, a board with agents", stored: null, withConsole: true, reject: false, state: { welcomeDone: true, tourDone: true }, saved: true },
    { label: "welcomeDone 1 and no tourDone", stored: { welcomeDone: 1 }, withConsole: false, reject: false, state: { welcomeDone: true, tourDone: false }, saved: false },
    { label: "a failed read", stored: null, withConsole: true, reject: true, state: { welcomeDone: true, tourDone: true }, saved: false },
  ])("$label", async ({ stored, withConsole, reject, state, saved }) => {
    const { store, bridge } = setup(stored, withConsole, reject);
    await store.getState().load();
    expect(store.getState()).toMatchObject({ loaded: true, state: { ...state, version: 1 } });
    expect(bridge.argsOf("state_save")).toEqual(saved ? [{ key: "onboarding", value: { ...state, version: 1 } }] : []);
  });

  it("two callers at once share one read", async () => {
    const { store, bridge } = setup({ welcomeDone: true, tourDone: true });
    await Promise.all([store.getState().load(), store.getState().load()]);
    await store.getState().load();
    expect(bridge.callsOf("state_load")).toHaveLength(1);
  });

  it("reset while the tour runs ends it and saves both flags false at once", async () => {
    const { store, bridge } = setup({ welcomeDone: true, tourDone: true });
    await store.getState().load();
    store.getState().startTour();
    store.getState().reset();
    expect(store.getState()).toMatchObject({ tourActive: false, state: { welcomeDone: false, tourDone: false, version: 1 } });
    expect(bridge.argsOf("state_save").at(-1)).toEqual({ key: "onboarding", value: { welcomeDone: false, tourDone: false, version: 1 } });
  });
});
