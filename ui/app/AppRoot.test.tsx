import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { AppRoot } from "./AppRoot";
import { ServicesProvider } from "./servicesContext";
import { flushMicrotasks } from "./testing/manualClock";
import { testServices } from "./testing/services";

afterEach(cleanup);

function mount(setup: ReturnType<typeof testServices>) {
  return render(
    <StrictMode>
      <ServicesProvider services={setup.services}>
        <AppRoot />
      </ServicesProvider>
    </StrictMode>,
  );
}

describe("boot", () => {
  it("shows the splash until the board is loaded, loads it once under strict mode, then lays out the window", async () => {
    const setup = testServices();
    let answerHome!: (home: string) => void;
    setup.bridge.handle("fs_home_dir", () => new Promise((r) => (answerHome = r)));
    setup.bridge.answer("state_load", null).answer("cli_detect", []);
    const { container } = mount(setup);
    expect(container.querySelector(".splash")).not.toBeNull();
    // The board is asked for beside the home folder, not after it.
    await act(flushMicrotasks);
    expect(setup.bridge.argsOf("state_load")).toEqual([{ key: "board" }]);
    await act(async () => {
      answerHome("/home/ada");
      await flushMicrotasks();
    });
    expect(container.querySelector(".splash")).toBeNull();
    expect(container.querySelector(".app .stage .board-canvas")).not.toBeNull();
    // The board comes alone first, the top bar's place held; the chrome follows its first frame.
    expect(container.querySelector(".tool-rail")).toBeNull();
    expect(container.querySelector("header.topbar")?.childElementCount).toBe(0);
    await waitFor(() => expect(container.querySelector(".app")?.getAttribute("data-chrome")).toBe("shown"));
    expect(container.querySelector(".tool-rail")).not.toBeNull();
    expect(container.querySelector("header.topbar")?.childElementCount).toBeGreaterThan(0);
    expect(setup.bridge.argsOf("state_load")).toEqual([{ key: "board" }, { key: "onboarding" }]);
    expect(setup.bridge.callsOf("cli_detect")).toHaveLength(1);
    expect(setup.services.board.getState().ws()!.cwd).toBe("/home/ada");
  });

  it("uses ~ when the home folder cannot be asked, and shows a load error without saving", async () => {
    const setup = testServices();
    setup.bridge.reject("fs_home_dir", "no home").reject("state_load", "corrupt state board: EOF");
    const { container } = mount(setup);
    await act(() => flushMicrotasks());
    expect(setup.services.board.getState().ws()!.cwd).toBe("~");
    expect(screen.getByRole("alert").textContent).toContain("corrupt state board: EOF");
    await act(() => setup.clock.advance(5000));
    expect(setup.bridge.callsOf("state_save").filter((c) => (c.args as { key: string }).key === "board")).toEqual([]);
    expect(container.querySelector(".app")).not.toBeNull();
  });

  it("opening the settings drawer sets with-drawer and --drawer-w; closing restores both", async () => {
    const setup = testServices();
    setup.bridge.answer("fs_home_dir", "/h").answer("state_load", null).answer("llm_get_settings", { engine: "groq", groqModel: "", hasGroqKey: false });
    const { container } = mount(setup);
    await act(() => flushMicrotasks());
    const app = container.querySelector(".app") as HTMLElement;
    expect(app.classList.contains("with-drawer")).toBe(false);
    expect(app.style.getPropertyValue("--drawer-w")).toBe("0px");
    fireEvent.click(await screen.findByRole("button", { name: "Settings" }));
    await act(() => flushMicrotasks());
    expect(app.classList.contains("with-drawer")).toBe(true);
    expect(app.style.getPropertyValue("--drawer-w")).toBe("400px");
    // The settings panel's code loads on first use.
    await waitFor(() => expect(container.querySelector("aside.drawer .settings")).not.toBeNull());
    fireEvent.click(screen.getByTitle("Close"));
    expect(app.classList.contains("with-drawer")).toBe(false);
    expect(container.querySelector("aside.drawer")).toBeNull();
  });

  it("a note added through its tool is drawn on the canvas and comes back after a restart", async () => {
    const first = testServices();
    first.bridge.answer("fs_home_dir", "/h").answer("state_load", null);
    const view = mount(first);
    await act(() => flushMicrotasks());
    act(() => {
      first.services.ui.getState().openTool("studio-note");
    });
    const id = first.services.board.getState().ws()!.nodes[0]!.id;
    act(() => first.services.board.getState().updateNodeData(id, { text: "remember the milk" }));
    await act(() => first.clock.advance(600));
    const saved = (first.bridge.argsOf("state_save").find((a) => (a as { key: string }).key === "board") as { value: unknown }).value;
    view.unmount();

    const second = testServices();
    second.bridge.answer("fs_home_dir", "/h").answer("state_load", JSON.parse(JSON.stringify(saved)));
    const { container } = mount(second);
    await act(() => flushMicrotasks());
    expect(second.services.board.getState().ws()!.nodes[0]).toMatchObject({ id, type: "note", data: { text: "remember the milk" } });
    // The note's view loads on first use.
    const text = await waitFor(() => {
      const t = container.querySelector(".board-canvas textarea.st-note-text") as HTMLTextAreaElement | null;
      if (!t) throw new Error("the note is not drawn yet");
      return t;
    });
    expect(text.value).toBe("remember the milk");
  });
});
