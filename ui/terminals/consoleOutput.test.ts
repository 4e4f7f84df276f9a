import { describe, expect, it, vi } from "vitest";
import { ManualClock } from "../app/testing/manualClock";
import { createConsoleOutput } from "./consoleOutput";

describe("console output fan-out", () => {
  it("merges a burst into one store change while lastOutputAt answers at once", async () => {
    const clock = new ManualClock();
    const out = createConsoleOutput({ clock });
    out.store.setState({ lastOutput: { other: 5 } });
    const changes = vi.fn();
    out.store.subscribe(changes);
    const t0 = clock.now();
    out.publish("a", "1");
    await clock.advance(100);
    out.publish("a", "2");
    await clock.advance(100);
    out.publish("a", "3");
    expect(out.lastOutputAt("a")).toBe(t0 + 200);
    expect(changes).not.toHaveBeenCalled();
    await clock.advance(50);
    expect(changes).toHaveBeenCalledTimes(1);
    expect(out.store.getState().lastOutput).toEqual({ other: 5, a: t0 + 200 });
    expect(out.lastOutputAt("other")).toBe(5);
    expect(out.lastOutputAt("none")).toBeUndefined();
  });

  it("hands every output to every listener in order, past one that throws", () => {
    const logger = { error: vi.fn() };
    const out = createConsoleOutput({ clock: new ManualClock(), logger });
    const seen: string[] = [];
    out.onConsoleOutput(() => {
      throw new Error("bad listener");
    });
    const stop = out.onConsoleOutput((id, text) => seen.push(`${id}:${text}`));
    out.publish("a", "hello");
    expect(seen).toEqual(["a:hello"]);
    expect(logger.error).toHaveBeenCalledTimes(1);
    stop();
    out.publish("a", "again");
    expect(seen).toEqual(["a:hello"]);
  });
});
