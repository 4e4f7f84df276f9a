// Whether the first-run welcome and the guided tour were completed.

import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { IpcClient } from "./ipc/client";
import type { BoardStore } from "../board/boardStore";

export const ONBOARDING_KEY = "onboarding";

export interface OnboardingRecord {
  welcomeDone: boolean;
  tourDone: boolean;
  version: 1;
}

export interface OnboardingState {
  state: OnboardingRecord;
  loaded: boolean;
  tourActive: boolean;
  load(): Promise<void>;
  markWelcomeDone(): void;
  markTourDone(): void;
  startTour(): void;
  stopTour(): void;
  reset(): void;
}

export type OnboardingStore = UseBoundStore<StoreApi<OnboardingState>>;

export interface OnboardingDeps {
  state: Pick<IpcClient["state"], "load" | "save">;
  board: BoardStore;
  logger?: Pick<typeof console, "warn">;
}

const DEFAULTS: OnboardingRecord = { welcomeDone: false, tourDone: false, version: 1 };

export function createOnboardingStore(deps: OnboardingDeps): OnboardingStore {
  const logger = deps.logger ?? console;
  let running: Promise<void> | null = null;

  return create<OnboardingState>()((set, get) => {
    const save = (record: OnboardingRecord): void => {
      deps.state.save(ONBOARDING_KEY, record).catch((err) => logger.warn("onboarding save failed", err));
    };
    const update = (patch: Partial<OnboardingRecord>, extra: Partial<OnboardingState> = {}): void => {
      const record: OnboardingRecord = { ...get().state, ...patch, version: 1 };
      set({ state: record, ...extra });
      save(record);
    };

    const runLoad = async (): Promise<void> => {
      let stored: unknown = null;
      let readFailed = false;
      try {
        stored = await deps.state.load(ONBOARDING_KEY);
      } catch {
        readFailed = true;
      }
      let record: OnboardingRecord;
      if (typeof stored === "object" && stored !== null && !Array.isArray(stored)) {
        const s = stored as Record<string, unknown>;
        record = { welcomeDone: Boolean(s.welcomeDone), tourDone: Boolean(s.tourDone), version: 1 };
      } else {
        const hasAgents = deps.board.getState().workspaces.some((w) => Object.keys(w.consoles).length > 0);
        record = hasAgents ? { welcomeDone: true, tourDone: true, version: 1 } : { ...DEFAULTS };
        if (!readFailed) save(record);
      }
      set({ state: record, loaded: true });
    };

    return {
      state: { ...DEFAULTS },
      loaded: false,
      tourActive: false,
      load: () => {
        if (get().loaded) return Promise.resolve();
        if (!running) {
          running = runLoad().finally(() => {
            running = null;
          });
        }
        return running;
      },
      markWelcomeDone: () => update({ welcomeDone: true }),
      markTourDone: () => update({ tourDone: true }, { tourActive: false }),
      startTour: () => set({ tourActive: true }),
      stopTour: () => set({ tourActive: false }),
      reset: () => update({ welcomeDone: false, tourDone: false }, { tourActive: false }),
    };
  });
}
