// Thin wrappers over the bridge: one group per native area, the event
// subscribers, the stream helper and the framework plugin helpers. Each
// wrapper fills in its defaults and hands back the command's promise as it
// is; what to do with a failure is the caller's business.

import type { Bridge, EventEnvelope, InvokeArgs, InvokeOptions } from "./bridge";
import type {
  AgentStatusPayload,
  AppLocation,
  AskOptions,
  CheckResult,
  ChunkPayload,
  CliInfo,
  DirEntry,
  DonePayload,
  FileList,
  GitStatus,
  LlmSettings,
  LlmSettingsPatch,
  LogEntry,
  NumStat,
  PtyExitPayload,
  PtyInfo,
  PtyOutputPayload,
  SaveDialogOptions,
  SpawnOpts,
  Ticket,
  TicketsConfig,
  UpdateInfo,
  UsageStats,
  UsageSummary,
  Worktree,
} from "./types";

export type Unlisten = () => Promise<void>;
/** An event handler; a returned promise holds the delivery until it settles. */
export type EventHandler<T> = (payload: T) => unknown;

export interface StreamOptions {
  cwd?: string | null;
  cli?: string | null;
  effort?: string | null;
  model?: string | null;
  onChunk?: (chunk: ChunkPayload) => unknown;
  onDone?: (done: DonePayload) => unknown;
}

export interface StreamHandle {
  cancel(): Promise<void>;
  unlisten(): Promise<void>;
  done: Promise<DonePayload>;
}

export const LISTEN_COMMAND = "plugin:event|listen";
export const UNLISTEN_COMMAND = "plugin:event|unlisten";
export const OPEN_URL_COMMAND = "plugin:opener|open_url";
export const SAVE_DIALOG_COMMAND = "plugin:dialog|save";
export const START_DRAGGING_COMMAND = "plugin:window|start_dragging";
export const TOGGLE_MAXIMIZE_COMMAND = "plugin:window|internal_toggle_maximize";

export function createIpcClient(bridge: Bridge) {
  function invoke<T>(cmd: string, args: InvokeArgs = {}, options?: InvokeOptions): Promise<T> {
    return (options === undefined ? bridge.invoke(cmd, args) : bridge.invoke(cmd, args, options)) as Promise<T>;
  }

  async function listen<T>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
    // The handler's own return value goes back to the delivery (flow control).
    const callbackId = bridge.transformCallback((env: EventEnvelope<T>) => handler(env.payload));
    let eventId: number;
    try {
      eventId = await invoke<number>(LISTEN_COMMAND, {
        event,
        target: { kind: "Any" },
        handler: callbackId,
      });
    } catch (err) {
      bridge.unregisterCallback(callbackId);
      throw err;
    }
    let dropped = false;
    return async () => {
      if (dropped) return;
      dropped = true;
      // Local registry first, so nothing more reaches the handler.
      bridge.unregisterListener(event, eventId);
      bridge.unregisterCallback(callbackId);
      await invoke<unknown>(UNLISTEN_COMMAND, { event, eventId });
    };
  }

  const pty = {
    spawn: (opts: SpawnOpts) => invoke<number>("pty_spawn", { opts }),
    /** With `binary`, each character of `data` (U+0000–U+00FF) is written as one byte. */
    write: (id: string, data: string, binary?: true) => invoke<null>("pty_write", { id, data, binary }),
    resize: (id: string, cols: number, rows: number) => invoke<null>("pty_resize", { id, cols, rows }),
    kill: (id: string) => invoke<null>("pty_kill", { id }),
    pause: (id: string) => invoke<null>("pty_pause", { id }),
    resume: (id: string) => invoke<null>("pty_resume", { id }),
    list: () => invoke<PtyInfo[]>("pty_list"),
    scrollback: (id: string) => invoke<string>("pty_scrollback", { id }),
  };

  async function stream(id: string, prompt: string, options: StreamOptions = {}): Promise<StreamHandle> {
    let resolveDone!: (payload: DonePayload) => void;
    const done = new Promise<DonePayload>((resolve) => {
      resolveDone = resolve;
    });
    const subscriptions: Unlisten[] = [];
    const dropAll = async (): Promise<void> => {
      const results = await Promise.allSettled(subscriptions.map((un) => un()));
      for (const r of results) {
        if (r.status === "rejected") console.warn("stream unlisten failed", r.reason);
      }
    };

    subscriptions.push(await listen<ChunkPayload>(`llm://chunk/${id}`, (p) => options.onChunk?.(p)));
    try {
      subscriptions.push(
        await listen<DonePayload>(`llm://done/${id}`, (p) => {
          // Not awaited: the delivery of this event must not wait on the
          // native side answering the unlisten requests.
          void dropAll();
          options.onDone?.(p);
          resolveDone(p);
        }),
      );
      await invoke<null>("llm_stream", {
        id,
        prompt,
        cwd: options.cwd || null,
        cli: options.cli || "claude",
        effort: options.effort || "balanced",
        model: options.model || null,
      });
    } catch (err) {
      await dropAll();
      throw err;
    }
    return {
      cancel: async () => {
        await invoke<boolean>("llm_cancel", { id });
      },
      unlisten: dropAll,
      done,
    };
  }

  const llm = {
    ask: (prompt: string, options: AskOptions = {}) =>
      invoke<string>("llm_ask", {
        prompt,
        cwd: options.cwd || null,
        model: options.model || null,
        engine: options.engine || "default",
        system: options.system || null,
        json: options.json || false,
      }),
    getSettings: () => invoke<LlmSettings>("llm_get_settings"),
    setSettings: (settings: LlmSettingsPatch) => invoke<null>("llm_set_settings", { settings }),
    setGroqKey: (key: string | null) => invoke<null>("llm_set_groq_key", { key }),
    testGroq: () => invoke<string>("llm_test_groq"),
    stream,
  };

  const fs = {
    readDir: (path: string) => invoke<DirEntry[]>("fs_read_dir", { path }),
    readText: (path: string) => invoke<string>("fs_read_text", { path }),
    writeText: (path: string, content: string) => invoke<null>("fs_write_text", { path, content }),
    exists: (path: string) => invoke<boolean>("fs_exists", { path }),
    homeDir: () => invoke<string>("fs_home_dir"),
    pickFolder: () => invoke<string | null>("fs_pick_folder"),
    writeBytes: async (path: string, bytes: Uint8Array | ArrayBuffer): Promise<null> => {
      // encodeURIComponent leaves exactly A-Z a-z 0-9 - _ . ! ~ * ' ( ) as they are.
      const header = encodeURIComponent(path);
      return invoke<null>("fs_write_bytes", bytes, { headers: { "x-path": header } });
    },
    listFiles: (root: string, exts: string[], cap = 2000) => invoke<FileList>("fs_list_files", { root, exts, cap }),
  };

  const state = {
    load: <T = unknown>(key: string) => invoke<T | null>("state_load", { key }),
    save: (key: string, value: unknown) => invoke<null>("state_save", { key, value }),
  };

  const git = {
    status: (cwd: string) => invoke<GitStatus>("git_status", { cwd }),
    branches: (cwd: string) => invoke<string[]>("git_branches", { cwd }),
    checkout: (cwd: string, branch: string, create: boolean) => invoke<string>("git_checkout", { cwd, branch, create }),
    commit: (cwd: string, message: string, all: boolean) => invoke<string>("git_commit", { cwd, message, all }),
    push: (cwd: string) => invoke<string>("git_push", { cwd }),
    pull: (cwd: string) => invoke<string>("git_pull", { cwd }),
    diff: (cwd: string) => invoke<string>("git_diff", { cwd }),
    log: (cwd: string, n: number) => invoke<string>("git_log", { cwd, n }),
    worktreeList: (cwd: string) => invoke<Worktree[]>("git_worktree_list", { cwd }),
    worktreeAdd: (cwd: string, name: string) => invoke<string>("git_worktree_add", { cwd, name }),
    worktreeRemove: (cwd: string, path: string) => invoke<null>("git_worktree_remove", { cwd, path }),
    numstat: (cwd: string) => invoke<NumStat[]>("git_numstat", { cwd }),
    commitPaths: (cwd: string, paths: string[], message: string) =>
      invoke<string>("git_commit_paths", { cwd, paths, message }),
    remoteUrl: (cwd: string) => invoke<string>("git_remote_url", { cwd }),
    logEntries: (cwd: string, n: number) => invoke<LogEntry[]>("git_log_entries", { cwd, n }),
    diffPaths: (cwd: string, paths: string[]) => invoke<string>("git_diff_paths", { cwd, paths }),
  };

  const usage = {
    summary: () => invoke<UsageSummary>("usage_summary"),
    stats: () => invoke<UsageStats>("usage_stats"),
  };

  const cli = {
    detect: () => invoke<CliInfo[]>("cli_detect"),
  };

  const tickets = {
    config: () => invoke<TicketsConfig>("tickets_config"),
    setClickUp: (token: string | null) => invoke<null>("tickets_set_clickup", { token: token ?? null }),
    setJira: (site: string | null, email: string | null, token: string | null) =>
      invoke<null>("tickets_set_jira", { site: site ?? null, email: email ?? null, token: token ?? null }),
    list: (provider: string, query: string | null, mine: boolean) =>
      invoke<Ticket[]>("tickets_list", { provider, query: query ?? null, mine }),
    comment: (provider: string, id: string, text: string) => invoke<null>("tickets_comment", { provider, id, text }),
  };

  const update = {
    check: (force = false) => invoke<UpdateInfo | null>("update_check", { force }),
    status: () => invoke<UpdateInfo | null>("update_status"),
    install: () => invoke<null>("update_install"),
    onReady: (callback: EventHandler<UpdateInfo>) => listen<UpdateInfo>("update-ready", callback),
  };

  const appLocation = {
    get: () => invoke<AppLocation>("app_location"),
    moveToApplications: () => invoke<null>("move_to_applications"),
  };

  return {
    /** Raw invocation, for the one command without a wrapper (`codex_find_session`). */
    invoke,
    listen,
    pty,
    llm,
    fs,
    state,
    git,
    usage,
    cli,
    tickets,
    update,
    appLocation,
    speakText: (text: string) => invoke<null>("speak", { text }),
    runCheck: (cwd: string, cmd: string) => invoke<CheckResult>("run_check", { cwd, cmd }),
    /** Opens a URL with the system's handler. */
    openUrl: (url: string) => invoke<null>(OPEN_URL_COMMAND, { url }),
    /** Shows the system's save dialog; resolves with the chosen path or null. */
    saveDialog: (options: SaveDialogOptions = {}) =>
      invoke<string | null>(SAVE_DIALOG_COMMAND, { options: Object.freeze({ ...options }) }),
    /** The application window: moving it with the pointer, maximising and restoring it. */
    window: {
      startDragging: () => invoke<null>(START_DRAGGING_COMMAND),
      toggleMaximize: () => invoke<null>(TOGGLE_MAXIMIZE_COMMAND),
    },
    onPtyOutput: (handler: EventHandler<PtyOutputPayload>) => listen<PtyOutputPayload>("pty-output", handler),
    onPtyExit: (handler: EventHandler<PtyExitPayload>) => listen<PtyExitPayload>("pty-exit", handler),
    onAgentStatus: (handler: EventHandler<AgentStatusPayload>) => listen<AgentStatusPayload>("agent-status", handler),
  };
}

export type IpcClient = ReturnType<typeof createIpcClient>;
