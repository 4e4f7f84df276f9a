// The tickets card: lists ClickUp or Jira tickets, connects a tracker, sends a
// ticket to one agent or to the orchestrator's planner, posts comments back.

import type { NodeProps } from "@xyflow/react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useBoard, useServices } from "../app/servicesContext";
import type { Ticket, TicketsConfig } from "../app/ipc/types";
import { selectActiveConsoles } from "../board/boardStore";
import { errorText } from "../board/errors";
import { StudioCardFrame } from "../board/studio/StudioCardFrame";
import { useFlash } from "../board/studio/hooks";
import type { NodeComponent } from "../board/features/types";
import { TicketCommentDialog } from "./TicketCommentDialog";
import { TicketConnectForm } from "./TicketConnectForm";
import {
  TICKET_PROVIDERS,
  orchestratorOrder,
  priorityColor,
  providerName,
  ticketAge,
  ticketWorkOrder,
  webUrl,
  type ProviderId,
} from "./workOrder";
import "./tickets.css";

/** How a ticket reaches the agents; the planner supplies `planCommand`. */
export interface TicketDispatch {
  /** Plans and dispatches one order as if it were typed to the orchestrator. */
  planCommand(order: string): Promise<void>;
  /** Records the console's task as sent. */
  markSent(consoleId: string, text: string): void;
}

export function isConnected(config: TicketsConfig | null, provider: string): boolean {
  if (!config) return false;
  return provider === "jira" ? !!config.jiraSite : config.clickup;
}

const NOT_CONNECTED: TicketsConfig = { clickup: false, jiraSite: null, jiraEmail: null };

export function makeTicketsCard(dispatch: TicketDispatch): NodeComponent {
  function TicketsCard({ id, selected, data }: NodeProps) {
    const { ipc, board, clock } = useServices();
    const provider: ProviderId = data.provider === "jira" ? "jira" : "clickup";
    const query = typeof data.query === "string" ? data.query : "";
    const mine = data.mine !== false;
    const sent = (data.sent && typeof data.sent === "object" ? data.sent : {}) as Record<string, string>;

    const [config, setConfig] = useState<TicketsConfig | null>(null);
    const [settingsOpen, setSettingsOpen] = useState(false);
    const [tickets, setTickets] = useState<Ticket[] | null>(null);
    const [loading, setLoading] = useState(false);
    const [error, setError] = useState("");
    const [search, setSearch] = useState(query);
    const [openKey, setOpenKey] = useState<string | null>(null);
    const [picked, setPicked] = useState<ReadonlySet<string>>(new Set());
    const [commenting, setCommenting] = useState<Ticket | null>(null);
    const [flash, setFlash] = useFlash(3500);
    const consoles = useBoard(selectActiveConsoles);

    const store = useCallback((patch: Record<string, unknown>) => board.getState().updateNodeData(id, patch), [board, id]);
    const connected = isConnected(config, provider);

    const loadConfig = useCallback(() => {
      ipc.tickets.config().then(setConfig, () => setConfig(NOT_CONNECTED));
    }, [ipc]);
    useEffect(loadConfig, [loadConfig]);

    // Each refresh takes a number; an answer that is no longer the latest (the
    // provider, filter or connection changed meanwhile) is dropped.
    const latest = useRef(0);
    const mounted = useRef(true);
    useEffect(
      () => () => {
        mounted.current = false;
      },
      [],
    );
    const refresh = useCallback(() => {
      const ticket = ++latest.current;
      setLoading(true);
      setError("");
      const current = () => mounted.current && ticket === latest.current;
      ipc.tickets.list(provider, query, mine).then(
        (list) => {
          if (!current()) return;
          setTickets(list);
          setPicked(new Set());
        },
        (err) => {
          if (!current()) return;
          setError(errorText(err));
          setTickets(null);
        },
      ).finally(() => {
        if (current()) setLoading(false);
      });
    }, [ipc, provider, query, mine]);

    useEffect(() => {
      if (connected && !settingsOpen) refresh();
      else latest.current++; // whatever is under way belongs to a state that is gone
    }, [connected, settingsOpen, refresh]);

    const chooseProvider = (next: ProviderId) => {
      if (next === provider) return;
      latest.current++;
      setLoading(false);
      setTickets(null);
      setSettingsOpen(false);
      store({ provider: next });
    };

    const sendToAgent = async (ticket: Ticket, consoleId: string) => {
      const target = board.getState().ws()?.consoles[consoleId];
      if (!target) return;
      try {
        await board.getState().sendToConsole(consoleId, ticketWorkOrder(ticket));
      } catch (err) {
        setFlash(`Send failed: ${errorText(err)}`);
        return;
      }
      dispatch.markSent(consoleId, `${ticket.key} · ${ticket.title}`);
      store({ sent: { ...sentOf(board, id), [ticket.key]: target.name } });
      setFlash(`${ticket.key} → ${target.name}`);
    };

    const sendToOrchestrator = async (chosen: readonly Ticket[]) => {
      if (chosen.length === 0) return;
      const order = orchestratorOrder(chosen);
      const marks = { ...sentOf(board, id) };
      for (const t of chosen) marks[t.key] = "orchestrator";
      store({ sent: marks });
      setPicked(new Set());
      setFlash(`${chosen.length} ${chosen.length === 1 ? "ticket" : "tickets"} → orchestrator`);
      try {
        await dispatch.planCommand(order);
      } catch (err) {
        setFlash(`Send failed: ${errorText(err)}`);
      }
    };

    const openTicket = (url: string) => {
      const safe = webUrl(url);
      if (!safe) {
        setFlash(`Not a web address: ${url}`);
        return;
      }
      ipc.openUrl(safe).catch((err: unknown) => setFlash(`Could not open the link: ${errorText(err)}`));
    };

    const visiblePicked = useMemo(() => (tickets ?? []).filter((t, i, all) => picked.has(t.key) && all.findIndex((o) => o.key === t.key) === i), [tickets, picked]);
    const showForm = (config !== null && !connected) || settingsOpen;
    const agents = consoles.filter((c) => c.cliId !== "shell");

    const actions = (
      <>
        {connected && !settingsOpen && (
          <button type="button" className="tk-icon" title="Refresh" disabled={loading} onClick={refresh}>
            ⟳
          </button>
        )}
        {connected && (
          <button type="button" className="tk-icon" title="Connection settings" onClick={() => setSettingsOpen((o) => !o)}>
            ⚙
          </button>
        )}
      </>
    );

    return (
      <StudioCardFrame
        id={id}
        selected={selected}
        icon="🎫"
        title={`Tickets · ${providerName(provider)}`}
        actions={actions}
        className="tk-card"
        minWidth={340}
        minHeight={260}
      >
        <div className="tk-bar nodrag">
          {TICKET_PROVIDERS.map((p) => (
            <button
              key={p.id}
              type="button"
              className={`tk-tab${p.id === provider ? " on" : ""}`}
              onClick={() => chooseProvider(p.id)}
            >
              {p.icon} {p.name}
            </button>
          ))}
          <span className="st-grow" />
          {connected && !settingsOpen && (
            <label className="tk-mine" title="Only tickets assigned to me">
              <input type="checkbox" checked={mine} onChange={(e) => store({ mine: e.target.checked })} /> Mine
            </label>
          )}
        </div>
        {showForm ? (
          <TicketConnectForm
            provider={provider}
            config={config ?? NOT_CONNECTED}
            onDone={() => {
              setSettingsOpen(false);
              loadConfig();
            }}
          />
        ) : (
          <div className="tk-main nodrag nowheel">
            <input
              className="tk-search"
              value={search}
              placeholder={provider === "jira" ? "Search, a key (ABC-123) or JQL…  ⏎" : "Filter by title or id…  ⏎"}
              onChange={(e) => setSearch(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") store({ query: search });
              }}
            />
            {visiblePicked.length > 0 && (
              <div className="tk-selection">
                <span>{visiblePicked.length} selected</span>
                <span className="st-grow" />
                <button type="button" onClick={() => void sendToOrchestrator(visiblePicked)}>
                  ⇢ Orchestrator
                </button>
                <button type="button" onClick={() => setPicked(new Set())}>
                  Clear
                </button>
              </div>
            )}
            {error && <div className="tk-error">{error}</div>}
            <div className="tk-list">
              {tickets === null ? (
                loading ? <div className="tk-empty">Loading tickets…</div> : null
              ) : tickets.length === 0 ? (
                <div className="tk-empty">{mine ? "No open tickets assigned to you." : "No open tickets."}</div>
              ) : (
                tickets.map((t, i) => (
                  <TicketRow
                    key={`${t.key}\u0000${i}`}
                    ticket={t}
                    now={clock.now()}
                    open={openKey === t.key}
                    picked={picked.has(t.key)}
                    sentTo={sent[t.key]}
                    consoles={consoles.length}
                    agents={agents}
                    onToggleOpen={() => setOpenKey((k) => (k === t.key ? null : t.key))}
                    onTogglePick={() =>
                      setPicked((s) => {
                        const next = new Set(s);
                        if (next.has(t.key)) next.delete(t.key);
                        else next.add(t.key);
                        return next;
                      })
                    }
                    onOrchestrator={() => void sendToOrchestrator([t])}
                    onAgent={(cid) => void sendToAgent(t, cid)}
                    onComment={() => setCommenting(t)}
                    onOpen={() => openTicket(t.url)}
                  />
                ))
              )}
            </div>
          </div>
        )}
        {flash && <div className="tk-flash">{flash}</div>}
        {commenting && (
          <TicketCommentDialog
            ticket={commenting}
            onClose={() => setCommenting(null)}
            onPosted={() => {
              setFlash(`Comment posted on ${commenting.key}`);
              setCommenting(null);
            }}
          />
        )}
      </StudioCardFrame>
    );
  }
  TicketsCard.displayName = "TicketsCard";
  return TicketsCard;
}

function sentOf(board: ReturnType<typeof useServices>["board"], id: string): Record<string, string> {
  const node = board.getState().ws()?.nodes.find((n) => n.id === id);
  const sent = node?.data.sent;
  return sent && typeof sent === "object" ? { ...(sent as Record<string, string>) } : {};
}

interface RowProps {
  ticket: Ticket;
  now: number;
  open: boolean;
  picked: boolean;
  sentTo: string | undefined;
  consoles: number;
  agents: { id: string; name: string; cliId: string }[];
  onToggleOpen(): void;
  onTogglePick(): void;
  onOrchestrator(): void;
  onAgent(consoleId: string): void;
  onComment(): void;
  onOpen(): void;
}

function TicketRow(p: RowProps) {
  const t = p.ticket;
  const statusStyle = t.statusColor?.startsWith("#") ? { borderColor: t.statusColor, color: t.statusColor } : undefined;
  const prio = priorityColor(t.priority);
  return (
    <div className={`tk-row${p.open ? " open" : ""}`} data-key={t.key}>
      <div className="tk-row-head">
        <input type="checkbox" title="Select" checked={p.picked} onChange={p.onTogglePick} />
        <button type="button" className="tk-row-title" onClick={p.onToggleOpen}>
          <span className="tk-key">{t.key}</span> {t.title}
        </button>
      </div>
      <div className="tk-chips">
        {t.status && (
          <span className="tk-chip tk-status" style={statusStyle}>
            {t.status}
          </span>
        )}
        {t.priority && (
          <span className="tk-chip" style={prio ? { color: prio, borderColor: prio } : undefined}>
            {t.priority}
          </span>
        )}
        {t.kind && <span className="tk-chip">{t.kind}</span>}
        {t.project && <span className="tk-chip">{t.project}</span>}
        {p.sentTo && <span className="tk-chip tk-sent">→ {p.sentTo}</span>}
        <span className="st-grow" />
        <span className="tk-age">{ticketAge(t.updatedMs, p.now)}</span>
      </div>
      {p.open && (
        <div className="tk-detail">
          <div className="tk-desc">{t.description.trim() === "" ? "No description." : t.description}</div>
          <div className="tk-actions">
            <button type="button" title="Let the orchestrator plan and dispatch it" onClick={p.onOrchestrator}>
              ⇢ Orchestrator
            </button>
            <select
              className="st-select"
              title="Send to one agent"
              value=""
              onChange={(e) => {
                if (e.target.value) p.onAgent(e.target.value);
              }}
            >
              <option value="">Agent ▾</option>
              {p.consoles === 0 ? (
                <option value="(none)" disabled>
                  (no agents)
                </option>
              ) : (
                p.agents.map((c) => (
                  <option key={c.id} value={c.id}>
                    {c.name} · {c.cliId}
                  </option>
                ))
              )}
            </select>
            <button type="button" onClick={p.onComment}>
              Comment
            </button>
            <button type="button" title={t.url} onClick={p.onOpen}>
              Open ↗
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
