// The usage stores (one of each per application) and the one shared timer
// that keeps the summary fresh while a pill or a panel is shown.

import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { Clock, TimerHandle } from "../app/clock";
import type { IpcClient } from "../app/ipc/client";
import { errorText } from "../board/errors";
import type { UsageStats, UsageSummary } from "./types";

export const SUMMARY_POLL_MS = 60_000;
export const SUMMARY_FRESH_MS = 30_000;

export interface UsageSummaryState {
  data: UsageSummary | null;
  error: string;
  loading: boolean;
  fetchedAt: number;
  refresh(): Promise<void>;
}

export interface UsageStatsState {
  data: UsageStats | null;
  error: string;
  loading: boolean;
  refresh(): Promise<void>;
}

export type UsageSummaryStore = UseBoundStore<StoreApi<UsageSummaryState>>;
export type UsageStatsStore = UseBoundStore<StoreApi<UsageStatsState>>;

type UsageApi = Pick<IpcClient["usage"], "summary" | "stats">;

export function createUsageSummaryStore(api: UsageApi, clock: Pick<Clock, "now">): UsageSummaryStore {
  return create<UsageSummaryState>()((set, get) => ({
    data: null,
    error: "",
    loading: false,
    fetchedAt: 0,
    refresh: async () => {
      if (get().loading) return;
      set({ loading: true });
      try {
        const data = (await api.summary()) as unknown as UsageSummary;
        set({ data, error: "", fetchedAt: clock.now() });
      } catch (err) {
        set({ error: errorText(err) });
      } finally {
        set({ loading: false });
      }
    },
  }));
}

export function createUsageStatsStore(api: UsageApi): UsageStatsStore {
  return create<UsageStatsState>()((set, get) => ({
    data: null,
    error: "",
    loading: false,
    refresh: async () => {
      if (get().loading) return;
      set({ loading: true });
      try {
        const data = (await api.stats()) as unknown as UsageStats;
        set({ data, error: "" });
      } catch (err) {
        set({ error: errorText(err) });
      } finally {
        set({ loading: false });
      }
    },
  }));
}

/**
 * The summary's poller, counted by its users: the first user starts the one
 * timer, the last one to leave stops it, however many pills and panels come
 * and go in between.
 */
export interface SummaryRefresher {
  /** A user arrives; answers the function it calls when it leaves (once). */
  acquire(): () => void;
  users(): number;
  running(): boolean;
}

export function createSummaryRefresher(store: UsageSummaryStore, clock: Clock): SummaryRefresher {
  let users = 0;
  let timer: TimerHandle | null = null;
  const tick = () => {
    timer = clock.setTimeout(tick, SUMMARY_POLL_MS);
    void store.getState().refresh();
  };
  return {
    acquire() {
      users += 1;
      const { data, fetchedAt } = store.getState();
      if (data === null || clock.now() - fetchedAt > SUMMARY_FRESH_MS) void store.getState().refresh();
      if (timer === null) timer = clock.setTimeout(tick, SUMMARY_POLL_MS);
      let released = false;
      return () => {
        if (released) return;
        released = true;
        users -= 1;
        if (users <= 0 && timer !== null) {
          clock.clearTimeout(timer);
          timer = null;
        }
      };
    },
    users: () => users,
    running: () => timer !== null,
  };
}

export interface UsageServices {
  summary: UsageSummaryStore;
  stats: UsageStatsStore;
  refresher: SummaryRefresher;
}

export function createUsageServices(ipc: Pick<IpcClient, "usage">, clock: Clock): UsageServices {
  const summary = createUsageSummaryStore(ipc.usage, clock);
  return { summary, stats: createUsageStatsStore(ipc.usage), refresher: createSummaryRefresher(summary, clock) };
}
