import { expect, it, vi } from "vitest";
import { ManualClock } from "../app/testing/manualClock";
import { createHudStore, errorText } from "./hud";

function setup() {
  const clock = new ManualClock();
  const openSettings = vi.fn();
  return { clock, openSettings, hud: createHudStore({ clock, openSettings }) };
}

it("a newer message replaces an older one, and the older one's timer no longer hides it", async () => {
  const { clock, hud } = setup();
  hud.getState().showResult("done", [{ text: "x" }]);
  await clock.advance(2000);
  hud.getState().show({ phase: "planning", title: "Planning…" });
  expect(hud.getState()).toMatchObject({ phase: "planning", title: "Planning…", lines: [] });
  await clock.advance(60_000);
  expect(hud.getState().phase).toBe("planning");
  hud.getState().showResult("again");
  await clock.advance(5999);
  expect(hud.getState().phase).toBe("result");
  await clock.advance(1);
  expect(hud.getState().phase).toBe("hidden");
});

it("an error hides after 9 s; a missing Groq key stays with its Open Settings action", async () => {
  const { clock, hud, openSettings } = setup();
  hud.getState().showError("Planner failed", new Error("boom"));
  expect(hud.getState()).toMatchObject({ phase: "error", title: "Planner failed", lines: [{ text: "boom", tone: "error" }] });
  await clock.advance(9000);
  expect(hud.getState().phase).toBe("hidden");

  hud.getState().showError("Planner failed", "GROQ_KEY_MISSING");
  expect(hud.getState()).toMatchObject({
    phase: "error",
    title: "Add your Groq API key in Settings",
    lines: [{ text: "Planner failed: no Groq API key configured.", tone: "dim" }],
  });
  await clock.advance(60_000);
  expect(hud.getState().phase).toBe("error");
  hud.getState().action!.run();
  expect(openSettings).toHaveBeenCalled();
  expect(errorText({ message: "m" })).toBe("m");
  hud.getState().show({ phase: "confirm", title: "Kill?", confirm: { label: "Kill", run: () => {} } });
  hud.getState().hide();
  expect(hud.getState()).toMatchObject({ phase: "hidden", confirm: undefined });
});
