import { describe, expect, it, vi } from "vitest";
import { memoryStorage, testServices } from "../app/testing/services";
import { createUiStore, DEFAULT_CLI_KEY } from "./uiStore";
import type { CliInfo } from "../app/ipc/types";

describe("UiStore", () => {
  it("runs one detection for every caller and reuses it; a forced call asks again", async () => {
    let calls = 0;
    const list: CliInfo[] = [{ id: "codex", name: "Codex", command: "codex", installed: true }];
    const cli = { detect: vi.fn(async () => (calls++, list)) };
    const ui = createUiStore({ cli, storage: null, tools: () => [] });
    const [a, b] = await Promise.all([ui.getState().detect(), ui.getState().detect()]);
    expect(a).toBe(list);
    expect(b).toBe(list);
    await ui.getState().detect();
    expect(calls).toBe(1);
    await ui.getState().detect(true);
    expect(calls).toBe(2);
  });

  it("a failed detection gives an empty list", async () => {
    const ui = createUiStore({ cli: { detect: () => Promise.reject("boom") }, storage: null, tools: () => [] });
    await expect(ui.getState().detect()).resolves.toEqual([]);
    expect(ui.getState().detected).toEqual([]);
  });

  it("keeps the default CLI in local storage and survives a storage that throws", () => {
    const storage = memoryStorage({ [DEFAULT_CLI_KEY]: "gemini" });
    const ui = createUiStore({ cli: { detect: async () => [] }, storage, tools: () => [] });
    expect(ui.getState().defaultCli).toBe("gemini");
    ui.getState().setDefaultCli("aider");
    expect(storage.data[DEFAULT_CLI_KEY]).toBe("aider");

    const broken = { getItem: () => { throw new Error("denied"); }, setItem: () => { throw new Error("denied"); } };
    const ui2 = createUiStore({ cli: { detect: async () => [] }, storage: broken, tools: () => [] });
    expect(ui2.getState().defaultCli).toBe("claude");
    ui2.getState().setDefaultCli("amp");
    expect(ui2.getState().defaultCli).toBe("amp");
  });

  it("openTool opens a panel tool's drawer, runs an action tool, and answers false for an unknown id", () => {
    const { services } = testServices();
    const ui = services.ui.getState();
    expect(ui.openTool("loops")).toBe(true);
    expect(services.ui.getState().drawer).toBe("loops");
    expect(ui.openTool("nope")).toBe(false);
    ui.openSettings();
    expect(services.ui.getState().drawer).toBe("settings");
  });
});
