// The task tracker: follows each console's status after it was given an
// order and moves the order on from "sent" to "working" to "done", without
// any word from the agent. It reacts to board changes only.

import { useEffect } from "react";
import { useServices } from "../app/servicesContext";
import type { BoardStore } from "../board/boardStore";
import type { Console, ConsoleTask } from "../board/types";

/** Activity this long after the order counts as the agent having answered it. */
export const TASK_ANSWER_GRACE_MS = 1500;

/** The state the console's task moves to, or undefined when it stays. */
export function nextTaskState(c: Pick<Console, "status" | "lastActivityMs" | "task">): ConsoleTask["state"] | undefined {
  const task = c.task;
  if (!task || task.state === "done") return undefined;
  if (task.state === "sent" && c.status === "working") return "working";
  if (task.state === "working" && (c.status === "resting" || c.status === "exited")) return "done";
  if (task.state === "sent" && c.status === "resting" && (c.lastActivityMs ?? 0) > task.at + TASK_ANSWER_GRACE_MS) return "done";
  return undefined;
}

/** The first console of any workspace whose task moves on, with its new state. */
function firstStep(board: BoardStore): { c: Console; state: ConsoleTask["state"] } | undefined {
  for (const ws of board.getState().workspaces) {
    for (const c of Object.values(ws.consoles)) {
      const state = nextTaskState(c);
      if (state) return { c, state };
    }
  }
  return undefined;
}

/**
 * Advances tasks on every board change until detached. Each step is one
 * console update, made from the board as it is at that moment; the update's
 * own change is handled by the loop already running, so a step never works
 * from a state that an earlier step has replaced.
 */
export function attachTaskTracker(board: BoardStore): () => void {
  let running = false;
  const run = () => {
    if (running) return;
    running = true;
    try {
      for (let step = firstStep(board); step; step = firstStep(board)) {
        board.getState().updateConsole(step.c.id, { task: { ...step.c.task!, state: step.state } });
      }
    } finally {
      running = false;
    }
  };
  const unsubscribe = board.subscribe(run);
  run();
  return unsubscribe;
}

/** The tracker as an engine: advances the consoles' tasks for as long as it is mounted. */
export function TaskTracker(): null {
  const { board } = useServices();
  useEffect(() => attachTaskTracker(board), [board]);
  return null;
}
