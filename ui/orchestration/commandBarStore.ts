// The command bar's shared state as other parts reach it: a request for its
// input to take the focus. The bar watches `focusRequests` and focuses its
// input whenever the number grows.

import { create, type StoreApi, type UseBoundStore } from "zustand";

export interface CommandBarState {
  focusRequests: number;
  focus(): void;
}

export type CommandBarStore = UseBoundStore<StoreApi<CommandBarState>>;

export function createCommandBarStore(): CommandBarStore {
  return create<CommandBarState>()((set, get) => ({
    focusRequests: 0,
    focus: () => set({ focusRequests: get().focusRequests + 1 }),
  }));
}
