import { createContext, useContext, type ReactNode } from "react";
import { useStore } from "zustand";
import type { Services } from "./services";
import type { BoardState } from "../board/boardStore";
import type { UiState } from "../board/uiStore";
import type { OnboardingState } from "./onboarding";
import type { WiringState } from "../orchestration/wiring";

const ServicesContext = createContext<Services | null>(null);

export function ServicesProvider({ services, children }: { services: Services; children: ReactNode }) {
  return <ServicesContext.Provider value={services}>{children}</ServicesContext.Provider>;
}

export function useServices(): Services {
  const services = useContext(ServicesContext);
  if (!services) throw new Error("useServices outside ServicesProvider");
  return services;
}

export function useBoard<T>(selector: (state: BoardState) => T): T {
  return useStore(useServices().board, selector);
}

export function useUi<T>(selector: (state: UiState) => T): T {
  return useStore(useServices().ui, selector);
}

export function useOnboarding<T>(selector: (state: OnboardingState) => T): T {
  return useStore(useServices().onboarding, selector);
}

export function useWiring<T>(selector: (state: WiringState) => T): T {
  return useStore(useServices().wiring, selector);
}
