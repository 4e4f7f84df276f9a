// Mounting chrome components for tests: real stores over a fake bridge, a
// loaded board, and the canvas provider the chrome works through.

import { render, waitFor } from "@testing-library/react";
import { ReactFlowProvider } from "@xyflow/react";
import type { ReactNode } from "react";
import { ServicesProvider } from "../servicesContext";
import { seedBoard } from "./harness";
import { testServices } from "./services";
import type { Workspace } from "../../board/types";

export type TestSetup = ReturnType<typeof testServices>;

/** Test services with a loaded board showing one workspace (extra fields as given). */
export function loadedServices(ws: Partial<Workspace> = {}): TestSetup {
  const setup = testServices();
  seedBoard(setup.services.board, ws);
  return setup;
}

export function mountWith(setup: TestSetup, children: ReactNode) {
  return render(
    <ServicesProvider services={setup.services}>
      <ReactFlowProvider>{children}</ReactFlowProvider>
    </ServicesProvider>,
  );
}

/** Waits until every view that loads its code on first use (cards, panels) has loaded. */
export async function viewsLoaded(): Promise<void> {
  await waitFor(
    () => {
      if (document.querySelector(".view-loading")) throw new Error("a view is still loading");
    },
    { timeout: 15_000 },
  );
}
