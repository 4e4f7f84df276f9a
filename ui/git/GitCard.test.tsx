import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { ReactFlow, ReactFlowProvider } from "@xyflow/react";
import { afterEach, expect, it } from "vitest";
import { useStore } from "zustand";
import { ServicesProvider } from "../app/servicesContext";
import { seedBoard } from "../app/testing/harness";
import { flushMicrotasks } from "../app/testing/manualClock";
import { testServices } from "../app/testing/services";
import type { GitStatus } from "../app/ipc/types";
import type { CanvasNode } from "../board/types";
import { GitCard } from "./GitCard";

afterEach(cleanup);

const repoStatus = (extra: Partial<GitStatus> = {}): GitStatus => ({ isRepo: true, branch: "dev", ahead: 0, behind: 0, files: [], ...extra });

async function renderCard(data: Record<string, unknown>, answers: Record<string, unknown>) {
  const setup = testServices();
  const { services, bridge } = setup;
  for (const [cmd, value] of Object.entries(answers)) bridge.answer(cmd, value);
  const node: CanvasNode = { id: "git00001", type: "git", position: { x: 0, y: 0 }, data, width: 460, height: 520 };
  seedBoard(services.board, { nodes: [node], cwd: "/repo" });
  const Board = () => {
    const nodes = useStore(services.board, (s) => s.ws()!.nodes);
    return <ReactFlow nodes={nodes} edges={[]} nodeTypes={{ git: GitCard }} />;
  };
  const view = render(
    <ServicesProvider services={services}>
      <ReactFlowProvider>
        <Board />
      </ReactFlowProvider>
    </ServicesProvider>,
  );
  await act(flushMicrotasks);
  return { ...setup, ...view };
}

it("a folder that is no repository says so and never loads diff, log or worktrees", async () => {
  const { container, bridge, clock } = await renderCard(
    { repo: "/tmp/plain", tab: "diff" },
    { git_status: { isRepo: false, branch: "", ahead: 0, behind: 0, files: [] } },
  );
  expect(container.querySelector(".gc-empty")!.textContent).toContain("/tmp/plain is not a git repository.");
  await act(() => clock.advance(15_000));
  expect(bridge.callsOf("git_status").length).toBeGreaterThanOrEqual(4);
  expect(bridge.calls.filter((c) => ["git_diff", "git_log", "git_worktree_list", "git_branches"].includes(c.cmd))).toEqual([]);
});

it("counts the changes, commits all with the trimmed message and shows a command's empty answer as done", async () => {
  const { container, bridge } = await renderCard(
    { repo: "/repo" },
    {
      git_status: repoStatus({ ahead: 2, files: [{ path: "a.ts", status: " M" }, { path: "b.txt", status: "??" }] }),
      git_branches: ["dev", "main"],
      git_checkout: "",
      git_commit: "[dev 1234abc] Tidy\n 1 file changed",
    },
  );
  expect(container.querySelector(".gc-tab.on")!.textContent).toBe("Changes (2)");
  expect([...container.querySelectorAll(".gc-letter")].map((e) => e.textContent)).toEqual(["M", "U"]);
  expect(container.querySelector(".gc-ahead")!.textContent).toBe("↑2");

  const select = container.querySelector('select[title="Switch branch"]') as HTMLSelectElement;
  expect([...select.options].map((o) => o.textContent)).toEqual(["Switch branch ▾", "main"]);
  await act(async () => {
    fireEvent.change(select, { target: { value: "main" } });
    await flushMicrotasks();
  });
  expect(bridge.argsOf("git_checkout")).toEqual([{ cwd: "/repo", branch: "main", create: false }]);
  expect(container.querySelector(".gc-output")!.textContent).toBe("Checkout main: done");

  const message = container.querySelector(".gc-message") as HTMLTextAreaElement;
  fireEvent.change(message, { target: { value: "  Tidy  " } });
  await act(async () => {
    fireEvent.click([...container.querySelectorAll("button")].find((b) => b.textContent === "Commit all")!);
    await flushMicrotasks();
  });
  expect(bridge.argsOf("git_commit")).toEqual([{ cwd: "/repo", message: "Tidy", all: true }]);
  expect(container.querySelector(".gc-output")!.textContent).toBe("[dev 1234abc] Tidy\n 1 file changed");
  expect(message.value).toBe("");
});

it("offers no remove button on the repository's own worktree, also with a trailing slash", async () => {
  const { container } = await renderCard(
    { repo: "/repo/", tab: "worktrees" },
    {
      git_status: repoStatus(),
      git_branches: ["dev"],
      git_worktree_list: [
        { path: "/repo", branch: "dev", head: "0123456789abcdef" },
        { path: "/repo-worktrees/ada", branch: "ada", head: "fedcba9876543210" },
      ],
    },
  );
  const rows = [...container.querySelectorAll(".gc-worktree")];
  expect(rows.map((r) => [r.querySelector(".gc-hash")!.textContent, !!r.querySelector(".gc-remove")])).toEqual([
    ["0123456", false],
    ["fedcba9", true],
  ]);
  const commit = [...container.querySelectorAll("button")].find((b) => b.textContent === "Commit all")!;
  expect(commit.hasAttribute("disabled")).toBe(true);
});
