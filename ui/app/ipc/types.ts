// Records that cross the boundary between the interface and the native side.

export type ConsoleStatus = "starting" | "working" | "resting" | "needs_you" | "exited";

export interface SpawnOpts {
  id: string;
  command: string;
  args?: string[];
  cwd?: string;
  cols: number;
  rows: number;
  env?: Record<string, string>;
  claudeHooks?: boolean;
}

export interface PtyInfo {
  id: string;
  pid: number;
  command: string;
  cwd: string;
  alive: boolean;
  paused: boolean;
  lastOutputMs: number;
  /** The last status an agent hook reported for this session, and its detail. */
  status?: ConsoleStatus | null;
  statusDetail?: string | null;
}

export interface CliInfo {
  id: string;
  name: string;
  command: string;
  installed: boolean;
  path?: string | null;
}

export interface CheckResult {
  code: number;
  output: string;
  timedOut: boolean;
}

export interface GitFileStatus {
  path: string;
  status: string;
}

export interface GitStatus {
  isRepo: boolean;
  branch: string;
  ahead: number;
  behind: number;
  files: GitFileStatus[];
}

export interface Worktree {
  path: string;
  branch: string;
  head: string;
}

export interface NumStat {
  path: string;
  added: number;
  removed: number;
}

export interface LogEntry {
  hash: string;
  subject: string;
  author: string;
  timeMs: number;
}

export interface FileList {
  files: string[];
  truncated: boolean;
}

export interface DirEntry {
  name: string;
  path: string;
  isDir: boolean;
  size: number;
}

export interface LlmSettings {
  engine: "groq" | "claude";
  groqModel: string;
  hasGroqKey: boolean;
}

export interface LlmSettingsPatch {
  engine?: string;
  groqModel?: string;
}

export interface AskOptions {
  cwd?: string | null;
  model?: string | null;
  engine?: string | null;
  system?: string | null;
  json?: boolean;
}

export interface Ticket {
  provider: string;
  id: string;
  key: string;
  title: string;
  description: string;
  status: string;
  statusColor: string | null;
  priority: string | null;
  kind: string | null;
  project: string | null;
  assignees: string[];
  url: string;
  updatedMs: number;
}

export interface TicketsConfig {
  clickup: boolean;
  jiraSite: string | null;
  jiraEmail: string | null;
}

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  notes: string | null;
}

export interface AppLocation {
  path: string | null;
  inApplications: boolean;
}

// Usage records are read by the usage views; their shape belongs there.
export type UsageStats = Record<string, unknown>;
export type UsageSummary = Record<string, unknown>;

// Event payloads.
export interface PtyOutputPayload {
  id: string;
  data: string;
}

export interface PtyExitPayload {
  id: string;
  code: number | null;
}

export interface AgentStatusPayload {
  id: string;
  status: ConsoleStatus;
  hookEvent: string;
  detail?: string;
  sessionId?: string;
}

export interface ChunkPayload {
  text?: string;
  reset?: boolean;
  tool?: string;
}

export interface DonePayload {
  error?: string;
  text?: string;
  durationMs: number;
}

export interface SaveDialogFilter {
  name: string;
  extensions: string[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: SaveDialogFilter[];
}
