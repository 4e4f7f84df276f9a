import { describe, expect, it, vi } from "vitest";
import { boardHarness, consoleFixture, seedBoard } from "../app/testing/harness";
import { createNeedsYouAlert, watchNeedsYou, type AudioContextLike, type NotificationApi } from "./needsYou";

function fakeAudio() {
  const tones: { hz: number; start: number; stop: number; ramps: [number, number][] }[] = [];
  let made = 0;
  class Ctx implements AudioContextLike {
    currentTime = 2;
    destination = "out";
    state = "running";
    constructor() {
      made += 1;
    }
    createOscillator() {
      const tone = { hz: 0, start: 0, stop: 0, ramps: [] as [number, number][] };
      tones.push(tone);
      return {
        type: "",
        frequency: {
          set value(v: number) {
            tone.hz = v;
          },
          get value() {
            return tone.hz;
          },
        },
        connect: () => {},
        start: (t: number) => (tone.start = t),
        stop: (t: number) => (tone.stop = t),
      };
    }
    createGain() {
      const tone = tones[tones.length - 1]!;
      return {
        gain: {
          setValueAtTime: (v: number, t: number) => tone.ramps.push([v, t]),
          exponentialRampToValueAtTime: (v: number, t: number) => tone.ramps.push([v, t]),
        },
        connect: () => {},
      };
    }
  }
  return { Ctx, tones, made: () => made };
}

function fakeNotifications(permission: string) {
  const shown: [string, unknown][] = [];
  const request = vi.fn(async () => "granted");
  const N = function (this: unknown, title: string, options: unknown) {
    shown.push([title, options]);
  } as unknown as NotificationApi;
  Object.assign(N, { permission, requestPermission: request });
  return { N, shown, request };
}

describe("needs-you alert", () => {
  it("beeps twice, 880 Hz then 1,100 Hz, on one audio context for the page", () => {
    const audio = fakeAudio();
    const alert = createNeedsYouAlert({ audioContextClass: () => audio.Ctx, notifications: () => undefined });
    alert.raise("Ada");
    alert.raise("Ada");
    expect(audio.made()).toBe(1);
    const [a, b] = audio.tones;
    expect(a!.hz).toBe(880);
    expect(b!.hz).toBe(1100);
    expect(a!.start).toBeCloseTo(2.01);
    expect(b!.start).toBeCloseTo(2.19);
    expect(a!.stop).toBeCloseTo(2.17);
    expect(a!.ramps.map(([v]) => v)).toEqual([0.0001, 0.18, 0.0001]);
    expect(a!.ramps[1]![1]).toBeCloseTo(2.025);
    expect(a!.ramps[2]![1]).toBeCloseTo(2.15);
  });

  it.each([
    ["granted", "Allow Bash?", [["Ada needs you", { body: "Allow Bash?", silent: true }]]],
    ["granted", undefined, [["Ada needs you", { body: "Waiting for your input", silent: true }]]],
    ["denied", "Allow Bash?", []],
  ])("with permission %s and detail %j shows %j, and beeps either way", (permission, detail, shown) => {
    const audio = fakeAudio();
    const n = fakeNotifications(permission);
    const alert = createNeedsYouAlert({ audioContextClass: () => audio.Ctx, notifications: () => n.N });
    alert.raise("Ada", detail);
    expect(n.shown).toEqual(shown);
    expect(audio.tones).toHaveLength(2);
  });

  it("asks for permission once, and only when it has not been decided", () => {
    const undecided = fakeNotifications("default");
    const alert = createNeedsYouAlert({ notifications: () => undecided.N });
    alert.askPermissionOnce();
    alert.askPermissionOnce();
    expect(undecided.request).toHaveBeenCalledTimes(1);
    const denied = fakeNotifications("denied");
    createNeedsYouAlert({ notifications: () => denied.N }).askPermissionOnce();
    expect(denied.request).not.toHaveBeenCalled();
  });

  it("is silent where the page has neither audio nor notifications", () => {
    const alert = createNeedsYouAlert({ audioContextClass: () => undefined, notifications: () => undefined });
    expect(() => alert.raise("Ada")).not.toThrow();
  });
});

describe("needs-you transitions", () => {
  it("alerts when a known console turns needs_you, never for one first seen that way", () => {
    const { board } = boardHarness();
    seedBoard(board, {
      consoles: {
        a: consoleFixture("a", { name: "Ada", status: "resting" }),
        b: consoleFixture("b", { name: "Bo", status: "needs_you" }),
      },
    });
    const raise = vi.fn();
    const stop = watchNeedsYou(board, raise);
    board.getState().setStatus("b", "needs_you", "again");
    board.getState().setStatus("a", "needs_you", "Allow Bash?");
    board.getState().setStatus("a", "needs_you", "Allow Edit?");
    expect(raise.mock.calls).toEqual([["Ada", "Allow Bash?"]]);
    board.getState().setStatus("a", "resting", undefined);
    board.getState().setStatus("a", "needs_you", undefined);
    expect(raise.mock.calls).toEqual([["Ada", "Allow Bash?"], ["Ada", undefined]]);

    const added = board.getState().addConsole({ cliId: "claude", name: "Cy" });
    board.getState().setStatus(added, "needs_you", undefined);
    expect(raise).toHaveBeenLastCalledWith("Cy", undefined);
    stop();
    board.getState().setStatus("b", "resting", undefined);
    board.getState().setStatus("b", "needs_you", undefined);
    expect(raise).toHaveBeenCalledTimes(3);
  });
});
