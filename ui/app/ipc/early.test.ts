import { describe, expect, it, vi } from "vitest";
import { bridgeFromWindow } from "./bridge";
import { askEarly, EARLY_REQUESTS, takeEarly } from "./early";

describe("answers asked for ahead", () => {
  it("the first identical request through the bridge takes the answer, once; others go out", async () => {
    const sent = vi.fn((cmd: string, args: Record<string, unknown>) => Promise.resolve(`${cmd} ${JSON.stringify(args)} #${sent.mock.calls.length}`));
    askEarly(sent);
    expect(sent.mock.calls).toEqual(EARLY_REQUESTS.map(([cmd, args]) => [cmd, args]));
    const core = { invoke: vi.fn(async () => "asked now"), transformCallback: vi.fn(), unregisterCallback: vi.fn() };
    const bridge = bridgeFromWindow({ __CORVESSA_INTERNALS__: core })!;

    expect(await bridge.invoke("state_load", { key: "onboarding" })).toBe("asked now");
    expect(await bridge.invoke("state_load", { key: "board" })).toBe('state_load {"key":"board"} #1');
    expect(await bridge.invoke("fs_home_dir", {})).toBe("fs_home_dir {} #2");
    expect(core.invoke).toHaveBeenCalledTimes(1);
    expect(await bridge.invoke("state_load", { key: "board" })).toBe("asked now");
    expect(await bridge.invoke("fs_home_dir", {})).toBe("asked now");
    expect(core.invoke).toHaveBeenCalledTimes(3);
  });

  it("a failure reaches the request that takes it, and nothing before", async () => {
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      askEarly(() => Promise.reject(new Error("disk")), [["state_load", { key: "x" }]]);
      await new Promise((r) => setTimeout(r, 0));
      expect(unhandled).not.toHaveBeenCalled();
      await expect(takeEarly("state_load", { key: "x" })).rejects.toThrow("disk");
      expect(takeEarly("state_load", { key: "x" })).toBeUndefined();
    } finally {
      process.off("unhandledRejection", unhandled);
    }
  });
});
