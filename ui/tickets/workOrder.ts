// Plain pieces of the tickets card: the providers, the work order an agent
// receives, the short age of a ticket, the addresses "Open ↗" may open.

import type { Ticket } from "../app/ipc/types";

export type ProviderId = "clickup" | "jira";

export const TICKET_PROVIDERS: readonly { id: ProviderId; name: string; icon: string }[] = [
  { id: "clickup", name: "ClickUp", icon: "◆" },
  { id: "jira", name: "Jira", icon: "◈" },
];

export function providerName(id: string): string {
  return TICKET_PROVIDERS.find((p) => p.id === id)?.name ?? "ClickUp";
}

export const DESCRIPTION_LIMIT = 4000;
export const TRUNCATION_NOTE = "[…truncated, see the ticket]";
export const CLOSING_LINE =
  "Implement it in this repo, run the relevant checks, and finish with a short summary of what you changed (it will be posted on the ticket).";

/**
 * The first `limit` code points of `text`, and whether anything was cut. Counting
 * code points keeps an emoji (a surrogate pair) whole at the boundary.
 */
export function cutCodePoints(text: string, limit: number): { text: string; cut: boolean } {
  // Cheap exit: fewer UTF-16 units than the limit means fewer code points too.
  if (text.length <= limit) return { text, cut: false };
  let units = 0;
  let count = 0;
  for (const ch of text) {
    if (count === limit) return { text: text.slice(0, units), cut: true };
    units += ch.length;
    count += 1;
  }
  return { text, cut: false };
}

export function ticketWorkOrder(ticket: Ticket): string {
  const tracker = ticket.provider === "jira" ? "Jira" : "ClickUp";
  const details = [
    ticket.kind,
    ticket.status ? `status: ${ticket.status}` : "",
    ticket.priority ? `priority: ${ticket.priority}` : "",
    ticket.project,
  ]
    .filter((p): p is string => !!p)
    .join(" · ");
  const description = ticket.description.trim();
  let descriptionPiece = "";
  if (description !== "") {
    const { text, cut } = cutCodePoints(ticket.description, DESCRIPTION_LIMIT);
    descriptionPiece = `\nDescription:\n${text}${cut ? `\n${TRUNCATION_NOTE}` : ""}`;
  }
  return [`Work on ${tracker} ticket ${ticket.key}: ${ticket.title}`, details, ticket.url, descriptionPiece, `\n${CLOSING_LINE}`]
    .filter((p) => p !== "")
    .join("\n");
}

/** The one order for the orchestrator's planner: a single ticket as it is, several as a split request. */
export function orchestratorOrder(tickets: readonly Ticket[]): string {
  if (tickets.length === 1) return ticketWorkOrder(tickets[0]!);
  return (
    `Split these ${tickets.length} tickets across the team (one agent per ticket when possible; give each agent the full ticket text):\n\n` +
    tickets.map(ticketWorkOrder).join("\n\n---\n\n")
  );
}

/** "5m", "3h", "4d"; "" for a ticket without a time. */
export function ticketAge(updatedMs: number, nowMs: number): string {
  if (!updatedMs) return "";
  const minutes = Math.round((nowMs - updatedMs) / 60_000);
  if (minutes < 60) return `${Math.max(1, minutes)}m`;
  const hours = Math.round(minutes / 60);
  if (hours < 48) return `${hours}h`;
  return `${Math.round(hours / 24)}d`;
}

/** Only http and https addresses go to the system opener; anything else is refused. */
export function webUrl(text: string): string | null {
  try {
    const url = new URL(text.trim());
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
  } catch {
    return null;
  }
}

export function priorityColor(priority: string | null): string | undefined {
  const p = (priority ?? "").toLowerCase();
  if (p === "urgent" || p === "highest") return "var(--danger, #ef4444)";
  if (p === "high") return "#f97316";
  return undefined;
}

/** Keys in first-seen order: a key that occurs twice is one row identity. */
export function distinctKeys(tickets: readonly Ticket[]): string[] {
  return [...new Set(tickets.map((t) => t.key))];
}
