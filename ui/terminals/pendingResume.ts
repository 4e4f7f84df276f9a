// Consoles waiting for the decision to resume their last conversation.

import { create, type StoreApi, type UseBoundStore } from "zustand";

export interface PendingResumeState {
  /** Console ids in the order they were offered, each at most once. */
  pending: string[];
  isPending(id: string): boolean;
  add(id: string): void;
  remove(id: string): void;
}

export type PendingResumeStore = UseBoundStore<StoreApi<PendingResumeState>>;

export function createPendingResumeStore(): PendingResumeStore {
  return create<PendingResumeState>()((set, get) => ({
    pending: [],
    isPending: (id) => get().pending.includes(id),
    add: (id) => {
      if (!get().pending.includes(id)) set({ pending: [...get().pending, id] });
    },
    remove: (id) => {
      if (get().pending.includes(id)) set({ pending: get().pending.filter((p) => p !== id) });
    },
  }));
}
