// The board document: everything the canvas keeps across restarts.

import type { Edge, Node } from "@xyflow/react";
import type { ConsoleStatus } from "../app/ipc/types";

export type { ConsoleStatus };

export type NodeData = Record<string, unknown>;
export type CanvasNode = Node<NodeData>;
export type CanvasEdge = Edge;

export interface ConsoleTask {
  text: string;
  state: "sent" | "working" | "done";
  at: number;
}

export interface Console {
  id: string;
  name: string;
  cliId: string;
  command: string;
  args: string[];
  cwd: string;
  teamId?: string;
  rolePrompt?: string;
  status: ConsoleStatus;
  statusDetail?: string;
  lastActivityMs?: number;
  sessionId?: string;
  pid?: number;
  paused?: boolean;
  worktree?: string;
  task?: ConsoleTask;
  kickoff?: string;
}

export interface Team {
  id: string;
  name: string;
  role: string;
  color: string;
}

export type LoopTrigger =
  | { type: "schedule"; everyMin: number }
  | { type: "idle"; idleSec: number }
  | { type: "output"; pattern: string };

export type LoopTarget = { type: "all" } | { type: "pick"; consoleIds: string[] };

export type LoopGoal = { kind: "command"; cmd: string } | { kind: "agent"; text: string };

export interface LoopStop {
  maxRuns?: number;
  untilMs?: number;
  goal?: LoopGoal;
}

export interface Loop {
  id: string;
  name?: string;
  prompt: string;
  trigger: LoopTrigger;
  target: LoopTarget;
  stop: LoopStop;
  background: boolean;
  active: boolean;
  createdMs: number;
  runs: number;
  lastRunMs?: number;
  endedReason?: "maxRuns" | "time" | "goal";
}

export interface Workspace {
  id: string;
  name: string;
  cwd: string;
  nodes: CanvasNode[];
  edges: CanvasEdge[];
  consoles: Record<string, Console>;
  teams: Record<string, Team>;
  loops: Loop[];
}

export interface PresetTeam {
  name: string;
  role: string;
  count: number;
  cliId: string;
  color: string;
  rolePrompt: string;
}

export interface TeamPreset {
  id: string;
  name: string;
  teams: PresetTeam[];
}

export interface BoardDocument {
  workspaces: Workspace[];
  activeId: string;
  presets: TeamPreset[];
}

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}
