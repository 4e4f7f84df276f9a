import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { ServicesProvider } from "../../app/servicesContext";
import { consoleFixture, seedBoard } from "../../app/testing/harness";
import { testServices } from "../../app/testing/services";
import { ConsoleSelect } from "./ConsoleSelect";

afterEach(cleanup);

it("lists the shown workspace's consoles, follows the store, and returns to its label after a pick", () => {
  const { services } = testServices();
  seedBoard(services.board);
  const onPick = vi.fn();
  const { container } = render(
    <ServicesProvider services={services}>
      <ConsoleSelect label="Send to…" onPick={onPick} />
    </ServicesProvider>,
  );
  const select = container.querySelector("select")!;
  expect([...select.options].map((o) => [o.text, o.disabled])).toEqual([
    ["Send to…", false],
    ["(no agents)", true],
  ]);

  act(() => {
    services.board.setState((s) => ({
      workspaces: s.workspaces.map((w) => ({ ...w, consoles: { a: consoleFixture("a", { name: "Pip", cliId: "codex" }) } })),
    }));
  });
  expect([...select.options].map((o) => o.text)).toEqual(["Send to…", "Pip · codex"]);
  fireEvent.change(select, { target: { value: "a" } });
  expect(onPick).toHaveBeenCalledWith("a");
  expect(select.value).toBe("");
});
