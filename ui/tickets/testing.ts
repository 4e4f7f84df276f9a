// A ticket record for the tests.

import type { Ticket } from "../app/ipc/types";

export function ticket(over: Partial<Ticket> = {}): Ticket {
  return {
    provider: "jira",
    id: "10001",
    key: "ABC-1",
    title: "Fix login",
    description: "Users cannot log in.",
    status: "To Do",
    statusColor: "blue-gray",
    priority: "High",
    kind: "Bug",
    project: "Web",
    assignees: [],
    url: "https://x.atlassian.net/browse/ABC-1",
    updatedMs: 0,
    ...over,
  };
}
