import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, describe, expect, it } from "vitest";
import type { KeyValueStorage } from "../../board/uiStore";
import type { AppLocation } from "../ipc";
import { ServicesProvider } from "../servicesContext";
import { flushMicrotasks } from "../testing/manualClock";
import { memoryStorage, testServices } from "../testing/services";
import { MoveToApplicationsPrompt } from "./MoveToApplicationsPrompt";
import { bundleFolder, MOVE_DISMISSED_KEY } from "./text";

afterEach(cleanup);

const downloads: AppLocation = { path: "/Users/ada/Downloads/Corvessa.app", inApplications: false };

async function mount(location: unknown, storage: KeyValueStorage | null = memoryStorage()) {
  const setup = testServices();
  if (location instanceof Error) setup.bridge.reject("app_location", location.message);
  else setup.bridge.answer("app_location", location);
  const view = render(
    <StrictMode>
      <ServicesProvider services={setup.services}>
        <MoveToApplicationsPrompt storage={storage} />
      </ServicesProvider>
    </StrictMode>,
  );
  await act(() => flushMicrotasks());
  return { ...setup, ...view };
}

function buttons() {
  return {
    notNow: screen.getByText("Not now") as HTMLButtonElement,
    move: document.querySelector(".move-apps-primary") as HTMLButtonElement,
  };
}

describe("MoveToApplicationsPrompt", () => {
  it("asks once at start when the bundle is outside the Applications folders", async () => {
    const { bridge, container } = await mount(downloads);
    expect(bridge.callsOf("app_location")).toHaveLength(1);
    const dialog = screen.getByRole("dialog");
    expect(dialog.getAttribute("aria-labelledby")).toBe("move-apps-title");
    expect(dialog.parentElement?.className).toBe("move-apps-back");
    expect(document.getElementById("move-apps-title")?.textContent).toBe("Move Corvessa to Applications?");
    expect(dialog.querySelector("p")?.textContent).toBe(
      "Corvessa is running from /Users/ada/Downloads. Move it to your Applications folder so it can update itself automatically.",
    );
    expect(dialog.querySelector("code")?.textContent).toBe("/Users/ada/Downloads");
    expect(container.querySelector(".move-apps-error")).toBeNull();
    expect(buttons().move.textContent).toBe("Move to Applications");
  });

  it("never shows without a bundle, inside Applications, or when the query fails", async () => {
    const cases: unknown[] = [
      null,
      { path: "/Applications/Corvessa.app", inApplications: true },
      { path: "/Users/ada/Applications/Corvessa.app", inApplications: true },
      new Error("no bridge"),
    ];
    for (const location of cases) {
      const { container, unmount } = await mount(location);
      expect(container.innerHTML).toBe("");
      unmount();
    }
  });

  it("shows / for a bundle directly under the root", async () => {
    await mount({ path: "/Corvessa.app", inApplications: false });
    expect(screen.getByRole("dialog").querySelector("code")?.textContent).toBe("/");
    expect(bundleFolder("/Volumes/Disk/Apps/Corvessa.app")).toBe("/Volumes/Disk/Apps");
    expect(bundleFolder("/opt/corvessa")).toBe("/opt/corvessa");
  });

  it("remembers Not now for that path only", async () => {
    const storage = memoryStorage();
    const first = await mount(downloads, storage);
    fireEvent.click(buttons().notNow);
    expect(storage.data[MOVE_DISMISSED_KEY]).toBe(downloads.path);
    expect(first.container.innerHTML).toBe("");
    first.unmount();

    const again = await mount(downloads, storage);
    expect(again.container.innerHTML).toBe("");
    again.unmount();

    await mount({ path: "/Users/ada/Desktop/Corvessa.app", inApplications: false }, storage);
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it("treats unreadable storage as nothing stored and ignores a failed write", async () => {
    const broken: KeyValueStorage = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("denied");
      },
    };
    const { container } = await mount(downloads, broken);
    expect(screen.getByRole("dialog")).toBeTruthy();
    fireEvent.click(buttons().notNow);
    expect(container.innerHTML).toBe("");
  });

  it("moves on request, shows a refusal verbatim and lets the user retry", async () => {
    const copyFailed = "Couldn't copy to /Applications (permission denied?). Drag Corvessa into Applications instead.";
    const { bridge, container } = await mount(downloads);
    let settle!: { resolve: (v: null) => void; reject: (e: string) => void };
    bridge.handle("move_to_applications", () => new Promise<null>((resolve, reject) => (settle = { resolve, reject })));

    fireEvent.click(buttons().move);
    expect(buttons().move.textContent).toBe("Moving…");
    expect(buttons().move.disabled && buttons().notNow.disabled).toBe(true);
    await act(async () => {
      settle.reject(copyFailed);
      await flushMicrotasks();
    });
    expect(container.querySelector(".move-apps-error")?.textContent).toBe(copyFailed);
    expect(buttons().move.textContent).toBe("Move to Applications");
    expect(buttons().move.disabled || buttons().notNow.disabled).toBe(false);

    fireEvent.click(buttons().move);
    expect(container.querySelector(".move-apps-error")).toBeNull();
    await act(async () => {
      settle.resolve(null);
      await flushMicrotasks();
    });
    expect(buttons().move.textContent).toBe("Moving…");
    expect(bridge.callsOf("move_to_applications")).toHaveLength(2);
  });
});
