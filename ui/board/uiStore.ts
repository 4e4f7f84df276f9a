// View state that is not part of the board document.

import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { IpcClient } from "../app/ipc/client";
import type { CliInfo } from "../app/ipc/types";
import { findTool, SETTINGS_DRAWER } from "./features/registry";
import type { RailTool } from "./features/types";

export const DEFAULT_CLI_KEY = "rill-harbor.defaultCli";

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface UiState {
  tool: string;
  drawer: string | null;
  newConsoleOpen: boolean;
  showMinimap: boolean;
  defaultCli: string;
  detected: CliInfo[] | null;
  /** The card whose resize grips are on the board: the one under the pointer. */
  gripCard: string | null;

  setTool(tool: string): void;
  openDrawer(id: string | null): void;
  openTool(id: string): boolean;
  openSettings(): void;
  setNewConsoleOpen(open: boolean): void;
  toggleMinimap(): void;
  setDefaultCli(id: string): void;
  setGripCard(id: string | null): void;
  detect(force?: boolean): Promise<CliInfo[]>;
}

export type UiStore = UseBoundStore<StoreApi<UiState>>;

export interface UiDeps {
  cli: Pick<IpcClient["cli"], "detect">;
  storage: KeyValueStorage | null;
  /** The merged tools of the feature modules (read lazily). */
  tools: () => readonly RailTool[];
}

export function readDefaultCli(storage: KeyValueStorage | null): string {
  try {
    const v = storage?.getItem(DEFAULT_CLI_KEY);
    return typeof v === "string" && v !== "" ? v : "claude";
  } catch {
    return "claude";
  }
}

export function createUiStore(deps: UiDeps): UiStore {
  let inFlight: Promise<CliInfo[]> | null = null;

  return create<UiState>()((set, get) => {
    const runDetection = (): Promise<CliInfo[]> => {
      const run = deps.cli
        .detect()
        .catch(() => [] as CliInfo[])
        .then((list) => {
          const result = Array.isArray(list) ? list : [];
          set({ detected: result });
          if (inFlight === run) inFlight = null;
          return result;
        });
      return run;
    };

    return {
      tool: "select",
      drawer: null,
      newConsoleOpen: false,
      showMinimap: true,
      defaultCli: readDefaultCli(deps.storage),
      detected: null,
      gripCard: null,

      setTool: (tool) => set({ tool }),
      openDrawer: (id) => set({ drawer: id }),
      openTool: (id) => {
        const tool = findTool(deps.tools(), id);
        if (!tool) return false;
        if (tool.panel) set({ drawer: tool.id });
        else tool.action?.();
        return true;
      },
      openSettings: () => set({ drawer: SETTINGS_DRAWER }),
      setNewConsoleOpen: (open) => set({ newConsoleOpen: open }),
      toggleMinimap: () => set({ showMinimap: !get().showMinimap }),
      setDefaultCli: (id) => {
        try {
          deps.storage?.setItem(DEFAULT_CLI_KEY, id);
        } catch {
          // Kept for this run only.
        }
        set({ defaultCli: id });
      },
      setGripCard: (id) => {
        if (get().gripCard !== id) set({ gripCard: id });
      },
      detect: (force = false) => {
        const cached = get().detected;
        if (!force && cached) return Promise.resolve(cached);
        if (force || !inFlight) inFlight = runDetection();
        return inFlight;
      },
    };
  });
}
