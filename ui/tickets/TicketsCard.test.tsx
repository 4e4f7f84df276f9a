import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ReactFlow, ReactFlowProvider } from "@xyflow/react";
import { afterEach, describe, expect, it } from "vitest";
import { useStore } from "zustand";
import { ServicesProvider } from "../app/servicesContext";
import { consoleFixture, seedBoard } from "../app/testing/harness";
import { flushMicrotasks } from "../app/testing/manualClock";
import { testServices } from "../app/testing/services";
import type { Ticket, TicketsConfig } from "../app/ipc/types";
import type { CanvasNode, Console } from "../board/types";
import { ticketDispatch } from "./module";
import { makeTicketsCard } from "./TicketsCard";
import { ticket } from "./testing";
import { ticketWorkOrder } from "./workOrder";

afterEach(cleanup);

interface Deferred<T> {
  promise: Promise<T>;
  resolve(v: T): void;
  reject(e: unknown): void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

const CONNECTED: TicketsConfig = { clickup: true, jiraSite: "https://x.atlassian.net", jiraEmail: "a@b.c" };

function setup(opts: { config?: TicketsConfig | "fail"; data?: Record<string, unknown>; consoles?: Console[] } = {}) {
  const t = testServices();
  const { services, bridge } = t;
  const node: CanvasNode = {
    id: "tick0001",
    type: "tickets",
    position: { x: 0, y: 0 },
    data: { provider: "clickup", query: "", mine: true, sent: {}, ...opts.data },
    width: 460,
    height: 560,
  };
  const consoles = Object.fromEntries((opts.consoles ?? []).map((c) => [c.id, c]));
  seedBoard(services.board, { nodes: [node], consoles });
  const config = opts.config ?? CONNECTED;
  if (config === "fail") bridge.reject("tickets_config", "cannot read");
  else bridge.answer("tickets_config", config);
  const lists: { args: Record<string, unknown>; answer: Deferred<Ticket[]> }[] = [];
  bridge.handle("tickets_list", (args) => {
    const answer = deferred<Ticket[]>();
    lists.push({ args: args as Record<string, unknown>, answer });
    return answer.promise;
  });
  const planned: string[] = [];
  // The real planner's bookkeeping, with its LLM step replaced by a recorder.
  const dispatch = ticketDispatch({ markSent: services.planner.markSent, planCommand: async (o) => void planned.push(o) });
  const Card = makeTicketsCard(dispatch);
  const Board = () => {
    const nodes = useStore(services.board, (s) => s.ws()!.nodes);
    return <ReactFlow nodes={nodes} edges={[]} nodeTypes={{ tickets: Card }} />;
  };
  const view = render(
    <ServicesProvider services={services}>
      <ReactFlowProvider>
        <Board />
      </ReactFlowProvider>
    </ServicesProvider>,
  );
  const data = () => services.board.getState().ws()!.nodes[0]!.data;
  return { ...t, ...view, lists, planned, data };
}

const settle = () => act(() => flushMicrotasks());

describe("tickets card states", () => {
  it("not connected: a new card shows the ClickUp connect form, Connect disabled until a token is typed", async () => {
    const s = setup({ config: { clickup: false, jiraSite: null, jiraEmail: null } });
    await settle();
    expect(screen.getByText("Connect ClickUp")).toBeTruthy();
    const connect = screen.getByRole("button", { name: "Connect" }) as HTMLButtonElement;
    expect(connect.disabled).toBe(true);
    fireEvent.change(s.container.querySelector('input[name="token"]')!, { target: { value: "pk_1" } });
    expect(connect.disabled).toBe(false);
    expect(s.lists).toHaveLength(0);

    fireEvent.click(screen.getByText("◈ Jira"));
    await settle();
    expect(screen.getByText("Connect Jira Cloud")).toBeTruthy();
    expect((s.container.querySelector('input[name="site"]') as HTMLInputElement).value).toBe("");
    expect(s.data().provider).toBe("jira");
  });

  it("a configuration that cannot be read shows the connect form", async () => {
    setup({ config: "fail" });
    await settle();
    expect(screen.getByText("Connect ClickUp")).toBeTruthy();
  });

  it("loading, then the list; an error clears the list", async () => {
    const s = setup();
    await settle();
    expect(screen.getByText("Loading tickets…")).toBeTruthy();
    expect(s.lists[0]!.args).toEqual({ provider: "clickup", query: "", mine: true });
    await act(async () => {
      s.lists[0]!.answer.resolve([ticket({ key: "CU-1", title: "First" }), ticket({ key: "CU-2", title: "Second" })]);
      await flushMicrotasks();
    });
    expect(s.container.querySelectorAll(".tk-row")).toHaveLength(2);
    fireEvent.click(screen.getByTitle("Refresh"));
    await act(async () => {
      s.lists[1]!.answer.reject("ClickUp HTTP 401: token rejected");
      await flushMicrotasks();
    });
    expect(screen.getByText("ClickUp HTTP 401: token rejected")).toBeTruthy();
    expect(s.container.querySelectorAll(".tk-row")).toHaveLength(0);
  });

  it("an empty list says so, with the assigned-to-you text when Mine is on", async () => {
    const s = setup();
    await settle();
    await act(async () => {
      s.lists[0]!.answer.resolve([]);
      await flushMicrotasks();
    });
    expect(screen.getByText("No open tickets assigned to you.")).toBeTruthy();
    fireEvent.click(screen.getByTitle("Only tickets assigned to me").querySelector("input")!);
    await act(async () => {
      s.lists[1]!.answer.resolve([]);
      await flushMicrotasks();
    });
    expect(s.lists[1]!.args.mine).toBe(false);
    expect(screen.getByText("No open tickets.")).toBeTruthy();
  });

  it("an answer that arrives after the provider or the filter changed is ignored", async () => {
    const s = setup();
    await settle();
    // Filter changed while the first list is under way.
    const search = s.container.querySelector(".tk-search")!;
    fireEvent.change(search, { target: { value: "login" } });
    fireEvent.keyDown(search, { key: "Enter" });
    await settle();
    expect(s.lists.map((l) => l.args.query)).toEqual(["", "login"]);
    await act(async () => {
      s.lists[1]!.answer.resolve([ticket({ key: "NEW-1", title: "Filtered" })]);
      s.lists[0]!.answer.resolve([ticket({ key: "OLD-1", title: "Stale" })]);
      await flushMicrotasks();
    });
    expect(screen.queryByText("Stale")).toBeNull();
    expect(screen.getByText("Filtered")).toBeTruthy();

    // Provider switched while a ClickUp list is under way: its answer and its failure are dropped.
    fireEvent.click(screen.getByTitle("Refresh"));
    fireEvent.click(screen.getByText("◈ Jira"));
    await settle();
    expect(s.lists.map((l) => l.args.provider)).toEqual(["clickup", "clickup", "clickup", "jira"]);
    await act(async () => {
      s.lists[2]!.answer.reject("ClickUp request failed: late");
      await flushMicrotasks();
    });
    expect(screen.queryByText(/late/)).toBeNull();
    expect(screen.getByText("Loading tickets…")).toBeTruthy();
    await act(async () => {
      s.lists[3]!.answer.resolve([ticket({ key: "J-1", title: "From Jira" })]);
      await flushMicrotasks();
    });
    expect(screen.getByText("From Jira")).toBeTruthy();
  });

  it("Enter on the stored query does not list again", async () => {
    const s = setup({ data: { query: "abc" } });
    await settle();
    fireEvent.keyDown(s.container.querySelector(".tk-search")!, { key: "Enter" });
    await settle();
    expect(s.lists).toHaveLength(1);
  });
});

async function listed(s: ReturnType<typeof setup>, tickets: Ticket[]) {
  await settle();
  await act(async () => {
    s.lists[s.lists.length - 1]!.answer.resolve(tickets);
    await flushMicrotasks();
  });
}

describe("sending tickets", () => {
  const ada = consoleFixture("c1", { name: "ada", cliId: "claude" });
  const sh = consoleFixture("c2", { name: "sh", cliId: "shell" });

  it("types the work order into the chosen agent through the sanitised paste and records it", async () => {
    const s = setup({ consoles: [ada, sh] });
    const t = ticket({ provider: "clickup", key: "CU-7", title: "Evil", description: "a\u001b[201~\u001b]0;x\u0007b" });
    await listed(s, [t]);
    fireEvent.click(screen.getByText("Evil"));
    const select = screen.getByTitle("Send to one agent") as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(["Agent ▾", "ada · claude"]);
    await act(async () => {
      fireEvent.change(select, { target: { value: "c1" } });
      await s.clock.advance(1000);
    });
    const writes = s.bridge.argsOf("pty_write") as { id: string; data: string }[];
    expect(writes.map((w) => w.id)).toEqual(["c1", "c1"]);
    const pasted = writes[0]!.data;
    expect(pasted.startsWith("\u001b[200~")).toBe(true);
    expect(pasted.endsWith("\u001b[201~")).toBe(true);
    const inner = pasted.slice(6, -6);
    expect(inner).not.toMatch(/[\u001b\u0007]/);
    expect(inner).toContain("Work on ClickUp ticket CU-7: Evil");
    expect(writes[1]!.data).toBe("\r");
    expect(s.data().sent).toEqual({ "CU-7": "ada" });
    expect(s.services.board.getState().ws()!.consoles.c1!.task).toMatchObject({ text: "CU-7 · Evil", state: "sent" });
    expect(screen.getByText("CU-7 → ada")).toBeTruthy();
    expect(screen.getByText("→ ada")).toBeTruthy();
  });

  it("two selected tickets become one order for the planner", async () => {
    const s = setup({ consoles: [ada] });
    const a = ticket({ key: "A-1", title: "One" });
    const b = ticket({ key: "A-2", title: "Two" });
    await listed(s, [a, b]);
    for (const box of screen.getAllByTitle("Select")) fireEvent.click(box);
    expect(screen.getByText("2 selected")).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "⇢ Orchestrator" }));
      await flushMicrotasks();
    });
    expect(s.planned).toHaveLength(1);
    expect(s.planned[0]!.startsWith("Split these 2 tickets across the team")).toBe(true);
    expect(s.planned[0]).toContain(ticketWorkOrder(b));
    expect(screen.getByText("2 tickets → orchestrator")).toBeTruthy();
    expect(screen.getAllByText("→ orchestrator")).toHaveLength(2);
    expect(s.data().sent).toEqual({ "A-1": "orchestrator", "A-2": "orchestrator" });
  });

  it("Open ↗ hands only http and https addresses to the system opener", async () => {
    const s = setup();
    const good = ticket({ key: "G-1", title: "Good", url: "https://x.atlassian.net/browse/G-1" });
    const bad = ticket({ key: "B-1", title: "Bad", url: "javascript:alert(document.domain)" });
    await listed(s, [good, bad]);
    for (const title of ["Good", "Bad"]) {
      fireEvent.click(screen.getByText(title));
      await act(async () => {
        fireEvent.click(screen.getByRole("button", { name: "Open ↗" }));
        await flushMicrotasks();
      });
    }
    expect(s.bridge.argsOf("plugin:opener|open_url")).toEqual([{ url: "https://x.atlassian.net/browse/G-1" }]);
    expect(screen.getByText("Not a web address: javascript:alert(document.domain)")).toBeTruthy();
  });

  it("a comment goes to the ticket's own tracker, whatever tab is shown", async () => {
    const s = setup();
    s.bridge.answer("tickets_comment", null);
    // A Jira ticket in a list shown under the ClickUp tab.
    await listed(s, [ticket({ provider: "jira", id: "10042", key: "J-42", title: "Jira one" })]);
    fireEvent.click(screen.getByText("Jira one"));
    fireEvent.click(screen.getByRole("button", { name: "Comment" }));
    const post = screen.getByRole("button", { name: "Post comment" }) as HTMLButtonElement;
    expect(post.disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText("Paste the agent's summary…"), { target: { value: "Done." } });
    await act(async () => {
      fireEvent.click(post);
      await flushMicrotasks();
    });
    expect(s.bridge.argsOf("tickets_comment")).toEqual([{ provider: "jira", id: "10042", text: "Done." }]);
    expect(screen.getByText("Comment posted on J-42")).toBeTruthy();
    await act(() => s.clock.advance(3500));
    expect(screen.queryByText("Comment posted on J-42")).toBeNull();
  });

  it("ticket text is shown as text, never as markup", async () => {
    const s = setup();
    await listed(s, [ticket({ key: "X-1", title: "<img src=x onerror=alert(1)>", description: "<b>bold</b>" })]);
    fireEvent.click(screen.getByText("<img src=x onerror=alert(1)>"));
    expect(s.container.querySelector("img")).toBeNull();
    expect(s.container.querySelector(".tk-desc b")).toBeNull();
    expect(screen.getByText("<b>bold</b>")).toBeTruthy();
  });
});
