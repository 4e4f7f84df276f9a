import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { createIpcClient } from "../app/ipc/client";
import { FakeBridge } from "../app/ipc/fakeBridge";
import { ServicesProvider } from "../app/servicesContext";
import { flushMicrotasks, ManualClock } from "../app/testing/manualClock";
import { testServices } from "../app/testing/services";
import { createUsageServices, SUMMARY_POLL_MS } from "./stores";
import type { UsageDay, UsageSummary } from "./types";
import { UsagePanel } from "./panel";
import { UsagePill, UsageProvider } from "./views";

afterEach(cleanup);

function summary(today: Partial<UsageDay> = {}): UsageSummary {
  const day = (date: string): UsageDay => ({ date, input: 0, output: 0, cacheRead: 0, cacheWrite: 0 });
  const days = Array.from({ length: 30 }, (_, i) => day(`2025-07-${String(i + 1).padStart(2, "0")}`));
  days[29] = { ...days[29]!, ...today };
  return { days, today: days[29]!, sessions5h: { input: 100, output: 50 } };
}

function usage() {
  const clock = new ManualClock();
  const bridge = new FakeBridge(() => clock.now());
  bridge.answer("usage_summary", summary({ input: 1000, output: 500 }));
  const u = createUsageServices(createIpcClient(bridge), clock);
  return { clock, bridge, u, polls: () => bridge.callsOf("usage_summary").length };
}

describe("the shared summary timer", () => {
  it("runs once for any number of users and stops with the last", async () => {
    const { clock, u, polls } = usage();
    const leave = [u.refresher.acquire(), u.refresher.acquire(), u.refresher.acquire()];
    await flushMicrotasks();
    expect(polls()).toBe(1); // the first user fetches; the others find fresh data
    expect(clock.pending()).toBe(1);
    await clock.advance(SUMMARY_POLL_MS * 3);
    expect(polls()).toBe(4);
    expect(clock.pending()).toBe(1);
    leave[0]!();
    leave[0]!(); // a second release of one user counts once
    leave[1]!();
    expect(u.refresher.running()).toBe(true);
    leave[2]!();
    expect(u.refresher.running()).toBe(false);
    expect(clock.pending()).toBe(0);
    await clock.advance(SUMMARY_POLL_MS * 3);
    expect(polls()).toBe(4);
  });

  it("a user returning within 30 s of the last success does not fetch; later it does", async () => {
    const { clock, u, polls } = usage();
    u.refresher.acquire()();
    await flushMicrotasks();
    await clock.advance(20_000);
    u.refresher.acquire()();
    await flushMicrotasks();
    expect(polls()).toBe(1);
    await clock.advance(20_000);
    u.refresher.acquire()();
    await flushMicrotasks();
    expect(polls()).toBe(2);
  });

  it("a refresh while one is under way is dropped; a failure keeps the data", async () => {
    const { bridge, u, polls } = usage();
    await u.summary.getState().refresh();
    let release!: () => void;
    bridge.handle("usage_summary", () => new Promise((_, reject) => (release = () => reject("disk gone"))));
    const first = u.summary.getState().refresh();
    void u.summary.getState().refresh();
    expect(polls()).toBe(2);
    release();
    await first;
    expect(u.summary.getState()).toMatchObject({ error: "disk gone", loading: false });
    expect(u.summary.getState().data).not.toBeNull();
  });

  it("pills and panels mounted together keep one timer; none once all are gone", async () => {
    const t = testServices();
    t.bridge.answer("usage_summary", summary({ input: 1000, output: 500 }));
    t.bridge.answer("usage_stats", { claude: null, codex: null });
    const u = createUsageServices(t.services.ipc, t.clock);
    const view = render(
      <ServicesProvider services={t.services}>
        <UsageProvider value={u}>
          <UsagePill />
          <UsagePill />
          <UsagePanel onClose={() => {}} />
        </UsageProvider>
      </ServicesProvider>,
    );
    await act(() => flushMicrotasks());
    expect(u.refresher.users()).toBe(3);
    const timersBefore = t.clock.pending();
    view.rerender(
      <ServicesProvider services={t.services}>
        <UsageProvider value={u}>
          <UsagePill />
        </UsageProvider>
      </ServicesProvider>,
    );
    expect(u.refresher.users()).toBe(1);
    expect(u.refresher.running()).toBe(true);
    expect(t.clock.pending()).toBe(timersBefore);
    view.unmount();
    expect(u.refresher.users()).toBe(0);
    expect(u.refresher.running()).toBe(false);
  });
});

describe("the pill", () => {
  function mountPill(answer: (b: FakeBridge) => void) {
    const t = testServices();
    answer(t.bridge);
    const u = createUsageServices(t.services.ipc, t.clock);
    render(
      <ServicesProvider services={t.services}>
        <UsageProvider value={u}>
          <UsagePill />
        </UsageProvider>
      </ServicesProvider>,
    );
    return { ...t, u };
  }

  it("shows today's day total and the five-hour figure; the popover opens and Escape closes it", async () => {
    mountPill((b) => b.answer("usage_summary", summary({ input: 1000, output: 500, cacheRead: 250, cacheWrite: 250 })));
    await act(() => flushMicrotasks());
    const pill = screen.getByTitle("Claude Code token usage");
    expect(pill.textContent).toBe("⚡ 2k · 5h 150");
    fireEvent.click(pill);
    expect(screen.getByText("Token usage")).toBeTruthy();
    expect(screen.getAllByTitle("2,000 tokens")).toHaveLength(2); // today and the 30 days
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByText("Token usage")).toBeNull();
  });

  it("a failure before any success shows — and … with the error in the tooltip", async () => {
    mountPill((b) => b.reject("usage_summary", "pool failed"));
    await act(() => flushMicrotasks());
    const pill = screen.getByTitle("Usage unavailable: pool failed");
    expect(pill.textContent).toBe("⚡ — · 5h …");
  });

  it("with no logs shows 0 and 0; today's breakdown has four empty bars", async () => {
    mountPill((b) => b.answer("usage_summary", { ...summary(), sessions5h: { input: 0, output: 0 } }));
    const container = document.body;
    await act(() => flushMicrotasks());
    const pill = screen.getByTitle("Claude Code token usage");
    expect(pill.textContent).toBe("⚡ 0 · 5h 0");
    expect(pill.querySelector(".us-pill-today")!.textContent).toBe("0");
    fireEvent.click(pill);
    const bars = [...container.querySelectorAll<HTMLElement>(".us-break-bar")];
    expect(bars.map((b) => b.style.width)).toEqual(["0%", "0%", "0%", "0%"]);
  });
});
