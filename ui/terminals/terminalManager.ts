// One terminal emulator and one native session per console. The manager
// lives outside the view tree: cards only lend it an element to show the
// terminal in, so a terminal and its session outlive any card.

import type { IpcClient } from "../app/ipc/client";
import type { AgentStatusPayload, PtyExitPayload, PtyInfo, PtyOutputPayload } from "../app/ipc/types";
import { sleep, type Clock, type TimerHandle } from "../app/clock";
import type { BoardStore } from "../board/boardStore";
import { stripPasteControls } from "../board/paste";
import type { Console } from "../board/types";
import { isSafeSessionId, resumeArgsFor } from "./catalog";
import type { Disposable, FitAddonLike, TerminalEmulator, TerminalFactory, TerminalSource } from "./emulator";
import { terminalTakesKey } from "./keyFilter";
import { createOutputPump } from "./outputPump";
import { claudeSessionFile } from "./paths";
import type { PendingResumeStore } from "./pendingResume";

export const TYPING_ECHO_MS = 200;
export const IDLE_MS = 2_000;
export const FIRST_MESSAGE_FIRST_CHECK_MS = 800;
export const FIRST_MESSAGE_CHECK_MS = 400;
export const FIRST_MESSAGE_QUIET_MS = 1_500;
export const FIRST_MESSAGE_LATEST_MS = 30_000;
export const CODEX_FIRST_MS = 2_500;
export const CODEX_FAST_MS = 2_000;
export const CODEX_FAST_TRIES = 19;
export const CODEX_SLOW_MS = 5_000;
export const CODEX_MAX_FAILURES = 400;
export const WATCHDOG_MS = 60_000;
export const RESUME_WINDOW_MS = 15_000;
export const RESUME_RETRY_MS = 300;
export const RESTART_PAUSE_MS = 250;
export const CARD_WAIT_CHECKS = 16;
export const CARD_WAIT_MS = 50;
export const MIN_SPAWN_COLS = 60;
export const MIN_SPAWN_ROWS = 16;

const ORANGE = "\x1b[38;2;249;115;22m";
const GREY = "\x1b[38;2;107;96;88m";
const RED = "\x1b[31m";
const RESET = "\x1b[0m";

export const FAILED_RESUME_TEXT = "[could not resume the previous session — starting a new one]";
export const WATCHDOG_RESTART_TEXT = "[Claude Code didn't start in time — restarting]";
export const WATCHDOG_STUCK_TEXT = "[Claude Code didn't start — click ↻ Restart on this console]";

export interface TerminalEntry {
  term: TerminalEmulator;
  fit: FitAddonLike;
  /** Moved between cards, never re-created. */
  wrapper: HTMLElement;
  opened: boolean;
  cols: number;
  rows: number;
  typing: Disposable;
}

/**
 * Everything the manager keeps about one console, so that disposing of the
 * console drops one record. The session list (`sessionList`, `exitedSinceList`)
 * describes the native side as a whole and stays outside.
 */
interface ConsoleRecord {
  /** Made when the console is first shown or first sends output. */
  terminal?: TerminalEntry;
  /** A session of ours runs under the console's id. */
  running: boolean;
  starting?: Promise<void>;
  /** The first message went out (or is no longer due). */
  kickoffDone: boolean;
  /** Exits still to come from sessions this page killed itself. */
  expectedExits: number;
  lastTypedAt?: number;
  outputSeenAt?: number;
  resumeStartedAt?: number;
  /** A live session being re-attached: its output so far is in the scrollback. */
  reattaching: boolean;
  watchdogRestarted: boolean;
  idleTimer?: TimerHandle;
  firstMessageTimer?: TimerHandle;
  watchdogTimer?: TimerHandle;
  codexSearch?: { timer?: TimerHandle; token: object };
}

type TimerField = "idleTimer" | "firstMessageTimer" | "watchdogTimer";

export interface StartOptions {
  offerResume?: boolean;
  fresh?: boolean;
}

export interface TerminalManager {
  ensureStarted(c: Console, opts?: StartOptions): Promise<void>;
  resolveResume(id: string, resume: boolean): Promise<void>;
  resolveAllResumes(resume: boolean): Promise<void>;
  restart(id: string): Promise<void>;
  attach(id: string, el: HTMLElement): void;
  /** Takes the terminal out of the page; given an element, only out of that one. */
  detach(id: string, el?: HTMLElement): void;
  fit(id: string): void;
  focus(id: string): void;
  dispose(id: string): void;
  isRunning(id: string): boolean;
}

export interface TerminalManagerDeps {
  ipc: Pick<IpcClient, "pty" | "fs" | "invoke" | "onPtyOutput" | "onPtyExit" | "onAgentStatus">;
  board: BoardStore;
  pendingResume: PendingResumeStore;
  clock: Clock;
  createTerminal: TerminalSource;
  document?: Document;
  requestFrame?: (fn: () => void) => void;
  /** The navigator's platform string (for the key filter); the page's own when absent. */
  platform?: string;
  logger?: Pick<typeof console, "warn" | "error">;
}

const noop = () => {};

/** The statuses a hook reports that a re-attach takes over from the session list. */
const HOOK_STATUSES: ReadonlySet<string> = new Set(["working", "resting", "needs_you"]);

function reportedStatus(status: unknown): Console["status"] | undefined {
  return typeof status === "string" && HOOK_STATUSES.has(status) ? (status as Console["status"]) : undefined;
}

function errorText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err && typeof err === "object" && "message" in err) return String((err as { message: unknown }).message);
  return String(err);
}

/** The text a console is started with: its kickoff, else its role prompt, trimmed; none when empty. */
export function firstMessage(c: Pick<Console, "kickoff" | "rolePrompt">): { text: string; fromKickoff: boolean } | undefined {
  const kickoff = c.kickoff?.trim();
  if (kickoff) return { text: kickoff, fromKickoff: true };
  const role = c.rolePrompt?.trim();
  if (role) return { text: role, fromKickoff: false };
  return undefined;
}

export interface SpawnPlan {
  args: string[];
  resuming: boolean;
  /** The first message went out as the last argument. */
  launched?: { fromKickoff: boolean };
}

/**
 * The arguments a console is started with: its own, the resume arguments
 * when it resumes, Claude Code's role prompt as extra system prompt, and for
 * claude and codex the first message as the prompt (when not resuming). A
 * first message that begins with "-" would read as an option, so it is
 * typed in once the agent runs instead.
 */
export function spawnPlan(c: Console): SpawnPlan {
  const resume = resumeArgsFor(c);
  const args = [...(c.args ?? []), ...(resume ?? [])];
  if (c.cliId === "claude" && c.rolePrompt) args.push("--append-system-prompt", c.rolePrompt);
  const plan: SpawnPlan = { args, resuming: resume !== undefined };
  if (resume === undefined && (c.cliId === "claude" || c.cliId === "codex")) {
    const first = firstMessage(c);
    if (first && !first.text.startsWith("-")) {
      args.push(first.text);
      plan.launched = { fromKickoff: first.fromKickoff };
    }
  }
  return plan;
}

export function createTerminalManager(deps: TerminalManagerDeps): TerminalManager {
  const { ipc, board, pendingResume, clock } = deps;
  const logger = deps.logger ?? console;
  // The emulator's code loads when a terminal is first needed: until it is in, nothing makes
  // a terminal, and what needs one (a start, a card shown, output) waits for it.
  const source = deps.createTerminal;
  let createTerminal: TerminalFactory | undefined = typeof source === "function" ? source : undefined;
  let loading: Promise<void> | undefined;
  const emulator = (): Promise<void> => {
    if (createTerminal || typeof source === "function") return Promise.resolve();
    loading ??= source.load().then(
      (f) => {
        createTerminal = f;
      },
      (err: unknown) => {
        loading = undefined;
        logger.error("the terminal emulator could not be loaded", err);
        throw err;
      },
    );
    return loading;
  };
  /** Cards shown before the emulator was in: the element each console is to be shown in. */
  const waitingCards = new Map<string, HTMLElement>();
  const doc = deps.document ?? (typeof document === "undefined" ? undefined : document);
  const requestFrame =
    deps.requestFrame ??
    ((fn: () => void) => {
      if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => fn());
      else clock.setTimeout(fn, 16);
    });
  const pump = createOutputPump({
    now: () => clock.now(),
    requestFrame,
    onError: (err) => logger.warn("terminal write failed", err),
  });

  const records = new Map<string, ConsoleRecord>();
  /** The console's record, made when it has none. */
  const record = (id: string): ConsoleRecord => {
    let r = records.get(id);
    if (!r) {
      r = { running: false, kickoffDone: false, expectedExits: 0, reattaching: false, watchdogRestarted: false };
      records.set(id, r);
    }
    return r;
  };
  const isRunning = (id: string): boolean => records.get(id)?.running === true;
  const terminalOf = (id: string): TerminalEntry | undefined => records.get(id)?.terminal;

  let sessionList: Promise<PtyInfo[]> | null = null;
  /** Consoles whose exit this page has seen since the session list was read. */
  const exitedSinceList = new Set<string>();
  let codexChain: Promise<void> = Promise.resolve();
  let listeners: Promise<void> | null = null;
  let hookPort: Promise<number> | null = null;

  const findConsole = (id: string): Console | undefined => {
    for (const w of board.getState().workspaces) {
      const c = w.consoles[id];
      if (c) return c;
    }
    return undefined;
  };

  const cancel = (r: ConsoleRecord | undefined, timer: TimerField): void => {
    if (!r) return;
    const t = r[timer];
    if (t !== undefined) clock.clearTimeout(t);
    r[timer] = undefined;
  };

  // ---- terminals ----

  // Output reaches the emulator through the pump, in slices that leave the page its frames.
  function write(entry: TerminalEntry, data: string | Uint8Array): Promise<void> {
    return pump.push(entry.term, data);
  }

  function notice(id: string, text: string): void {
    const entry = terminalOf(id);
    if (entry) void write(entry, text);
  }

  function onTyped(id: string, data: string, binary?: true): void {
    record(id).lastTypedAt = clock.now();
    if (pendingResume.getState().isPending(id)) {
      void resolveResume(id, false);
      return;
    }
    if (isRunning(id)) ipc.pty.write(id, data, binary).catch(noop);
  }

  function entryFor(id: string): TerminalEntry {
    const existing = terminalOf(id);
    if (existing) return existing;
    if (!doc) throw new Error("no document to hold a terminal");
    if (!createTerminal) throw new Error("the terminal emulator has not loaded yet");
    const { term, fit } = createTerminal();
    const wrapper = doc.createElement("div");
    wrapper.className = "xterm-host";
    term.attachCustomKeyEventHandler((e) => terminalTakesKey(e, deps.platform));
    const typed = term.onData((data) => onTyped(id, data));
    const sent = term.onBinary((data) => onTyped(id, data, true));
    const typing = {
      dispose: () => {
        typed.dispose();
        sent.dispose();
      },
    };
    // A paste reaches the emulator only without markers and controls of its own, so it can
    // neither end the paste early nor type keys. Caught on the way down, before the
    // emulator's own paste handling sees it.
    wrapper.addEventListener(
      "paste",
      (ev) => {
        const text = ev.clipboardData?.getData("text/plain") ?? "";
        ev.preventDefault();
        ev.stopPropagation();
        const clean = stripPasteControls(text);
        if (clean !== "") term.paste(clean);
      },
      true,
    );
    const entry: TerminalEntry = { term, fit, wrapper, opened: false, cols: 100, rows: 30, typing };
    record(id).terminal = entry;
    return entry;
  }

  // ---- events ----

  function activity(c: Console, r: ConsoleRecord): void {
    if (c.cliId === "claude" || c.status === "exited") return;
    const typed = r.lastTypedAt;
    if (typed !== undefined && clock.now() - typed < TYPING_ECHO_MS) return;
    if (c.status !== "working") board.getState().setStatus(c.id, "working", "output");
    cancel(r, "idleTimer");
    r.idleTimer = clock.setTimeout(() => {
      r.idleTimer = undefined;
      if (findConsole(c.id)?.status === "working") board.getState().setStatus(c.id, "resting", undefined);
    }, IDLE_MS);
  }

  function onOutput(p: PtyOutputPayload): Promise<void> | undefined {
    if (records.get(p.id)?.reattaching) return undefined;
    const c = findConsole(p.id);
    let entry = terminalOf(p.id);
    if (!entry) {
      if (!c || !doc) return undefined;
      // Output that comes before the emulator is in is taken in as soon as it is, in order.
      if (!createTerminal) return emulator().then(() => onOutput(p), noop);
      entry = entryFor(p.id);
    }
    // The delivery completes once the emulator has taken the text in, which
    // is what holds the session's output back while the page is behind. The text goes
    // in as it came: the emulator reads strings as fast as bytes, so encoding it first
    // would only cost time.
    const written = write(entry, p.data);
    const r = record(p.id);
    r.outputSeenAt = clock.now();
    if (c) activity(c, r);
    return written;
  }

  function onExit(p: PtyExitPayload): void {
    const { id } = p;
    exitedSinceList.add(id);
    const r = records.get(id);
    if (r && r.expectedExits > 0) {
      r.expectedExits -= 1;
      return;
    }
    const started = r?.resumeStartedAt;
    if (r) {
      r.running = false;
      r.resumeStartedAt = undefined;
    }
    const c = findConsole(id);
    if (started !== undefined && clock.now() - started < RESUME_WINDOW_MS && c) {
      board.getState().updateConsole(id, { sessionId: undefined });
      notice(id, `\r\n${ORANGE}${FAILED_RESUME_TEXT}${RESET}\r\n`);
      clock.setTimeout(() => {
        const again = findConsole(id);
        if (again) ensureStarted(again).catch(noop);
      }, RESUME_RETRY_MS);
      return;
    }
    const code = p.code === null || p.code === undefined ? "" : ` with code ${p.code}`;
    notice(id, `\r\n${GREY}[process exited${code}]${RESET}\r\n`);
    if (c) board.getState().setStatus(id, "exited", undefined);
  }

  function onStatus(p: AgentStatusPayload): void {
    if (!findConsole(p.id)) return;
    // An id that could not safely be handed back to the agent is not kept.
    const sessionId = isSafeSessionId(p.sessionId) ? p.sessionId : undefined;
    board.getState().setStatus(p.id, p.status, p.detail, sessionId);
  }

  function installListeners(): Promise<void> {
    if (!listeners) {
      const installing = Promise.all([ipc.onPtyOutput(onOutput), ipc.onPtyExit(onExit), ipc.onAgentStatus(onStatus)]).then(
        noop,
      );
      listeners = installing;
      installing.catch(() => {
        if (listeners === installing) listeners = null;
      });
    }
    return listeners;
  }

  function liveSessions(): Promise<PtyInfo[]> {
    sessionList ??= ipc.pty.list().then(
      (list) => (Array.isArray(list) ? list : []),
      () => [],
    );
    return sessionList;
  }

  function readHookPort(): Promise<number> {
    if (!hookPort) {
      const asking = ipc.invoke<number>("hook_port").then((n) => (typeof n === "number" ? n : 0));
      hookPort = asking;
      asking.catch(() => {
        if (hookPort === asking) hookPort = null;
      });
    }
    return hookPort.catch(() => 0);
  }

  // ---- starting ----

  async function waitForCard(entry: TerminalEntry): Promise<void> {
    for (let i = 0; i < CARD_WAIT_CHECKS; i++) {
      if (entry.opened && entry.wrapper.isConnected) return;
      if (i < CARD_WAIT_CHECKS - 1) await sleep(clock, CARD_WAIT_MS);
    }
  }

  async function sessionFileMissing(c: Console): Promise<boolean> {
    const path = claudeSessionFile(board.getState().homeDir, c.cwd, c.sessionId!);
    if (path === undefined) return false;
    try {
      return (await ipc.fs.exists(path)) === false;
    } catch {
      return false;
    }
  }

  async function start(id: string, opts: StartOptions): Promise<void> {
    const entry = entryFor(id);

    const live = (await liveSessions()).find((s) => s.id === id && s.alive && !exitedSinceList.has(id));
    if (!findConsole(id)) return;
    const r = record(id);
    if (live) {
      r.running = true;
      r.kickoffDone = true;
      r.reattaching = true;
      let text = "";
      try {
        text = await ipc.pty.scrollback(id);
      } catch {
        text = "";
      }
      r.reattaching = false;
      if (typeof text === "string" && text !== "" && terminalOf(id) === entry) void write(entry, text);
      const c = findConsole(id);
      if (!c) return;
      const patch: Partial<Console> = { pid: live.pid, paused: live.paused };
      // What the agent's hooks last said holds; without it, a session that was still
      // starting has at least come up.
      const hooked = reportedStatus(live.status);
      if (hooked) {
        patch.status = hooked;
        patch.statusDetail = typeof live.statusDetail === "string" ? live.statusDetail : undefined;
      } else if (c.status === "starting") patch.status = "resting";
      board.getState().updateConsole(id, patch);
      return;
    }

    let c = findConsole(id)!;
    if (opts.offerResume && resumeArgsFor(c)) {
      pendingResume.getState().add(id);
      board.getState().updateConsole(id, { status: "starting", statusDetail: "resume?", paused: false });
      return;
    }

    pendingResume.getState().remove(id);
    const forget = (): void => {
      board.getState().updateConsole(id, { sessionId: undefined });
      c = { ...c };
      delete c.sessionId;
    };
    if (c.sessionId !== undefined && (opts.fresh || !isSafeSessionId(c.sessionId))) forget();
    if (c.cliId === "claude" && c.sessionId !== undefined && (await sessionFileMissing(c))) forget();

    const plan = spawnPlan(c);
    if (plan.launched) r.kickoffDone = true;

    await waitForCard(entry);
    fit(id);
    if (!findConsole(id) || terminalOf(id) !== entry) return;

    const cols = Math.max(entry.cols, MIN_SPAWN_COLS);
    const rows = Math.max(entry.rows, MIN_SPAWN_ROWS);
    const spawnAt = clock.now();
    let pid: number;
    try {
      pid = await ipc.pty.spawn({
        id,
        command: c.command,
        args: plan.args,
        cwd: c.cwd,
        cols,
        rows,
        claudeHooks: c.cliId === "claude",
      });
    } catch (err) {
      // A spawn replaces whatever ran under this id, so no earlier exit is still to come.
      r.expectedExits = 0;
      notice(id, `${RED}Failed to start ${c.command}: ${errorText(err)}${RESET}\r\n`);
      if (findConsole(id)) board.getState().setStatus(id, "exited", "spawn failed");
      return;
    }
    r.expectedExits = 0;

    if (!findConsole(id)) {
      // The console was removed while it started.
      ipc.pty.kill(id).catch(noop);
      return;
    }
    r.running = true;
    if (entry.cols !== cols || entry.rows !== rows) ipc.pty.resize(id, entry.cols, entry.rows).catch(noop);
    const patch: Partial<Console> = { pid, status: "starting", statusDetail: undefined, paused: false };
    if (plan.launched?.fromKickoff) patch.kickoff = undefined;
    board.getState().updateConsole(id, patch);

    if (c.cliId === "codex" && !plan.resuming) startCodexSearch(id, c.cwd, spawnAt);
    if (c.cliId === "claude") startWatchdog(id, spawnAt);
    if (plan.resuming) {
      r.kickoffDone = true;
      r.resumeStartedAt = clock.now();
    } else {
      scheduleFirstMessage(id, spawnAt);
    }
  }

  function ensureStarted(c: Console, opts: StartOptions = {}): Promise<void> {
    const ready = Promise.all([installListeners(), emulator()]);
    const { id } = c;
    const r = record(id);
    if (r.running) return Promise.resolve();
    if (r.starting) return r.starting;
    const p = ready.then(() => start(id, opts));
    r.starting = p;
    const settle = () => {
      if (r.starting === p) r.starting = undefined;
    };
    p.then(settle, settle);
    return p;
  }

  // ---- first message, Codex session search, start watchdog ----

  function scheduleFirstMessage(id: string, spawnAt: number): void {
    const r = record(id);
    cancel(r, "firstMessageTimer");
    const c = findConsole(id);
    if (!c || c.cliId === "shell" || r.kickoffDone || !firstMessage(c)) return;
    const check = () => {
      r.firstMessageTimer = undefined;
      const now = findConsole(id);
      const first = now && firstMessage(now);
      if (!now || !first || r.kickoffDone || !r.running) return;
      const seen = r.outputSeenAt;
      const t = clock.now();
      const quiet = seen !== undefined && seen >= spawnAt && t - seen > FIRST_MESSAGE_QUIET_MS;
      if (quiet || t - spawnAt >= FIRST_MESSAGE_LATEST_MS) {
        r.kickoffDone = true;
        board.getState().sendToConsole(id, first.text).catch(noop);
        if (first.fromKickoff) board.getState().updateConsole(id, { kickoff: undefined });
        return;
      }
      r.firstMessageTimer = clock.setTimeout(check, FIRST_MESSAGE_CHECK_MS);
    };
    r.firstMessageTimer = clock.setTimeout(check, FIRST_MESSAGE_FIRST_CHECK_MS);
  }

  function cancelCodexSearch(r: ConsoleRecord | undefined): void {
    const s = r?.codexSearch;
    if (s?.timer !== undefined) clock.clearTimeout(s.timer);
    if (r) r.codexSearch = undefined;
  }

  function startCodexSearch(id: string, cwd: string, sinceMs: number): void {
    const r = record(id);
    cancelCodexSearch(r);
    const search: { timer?: TimerHandle; token: object } = { token: {} };
    r.codexSearch = search;
    let failures = 0;
    const unusable: string[] = [];
    // A disposed console's record is gone: its search is no longer current either.
    const current = () => records.get(id) === r && r.codexSearch === search;
    const end = () => {
      if (r.codexSearch === search) r.codexSearch = undefined;
    };
    const attempt = async (): Promise<void> => {
      if (!current()) return;
      const c = findConsole(id);
      if (!c || c.cliId !== "codex" || c.sessionId || !r.running) {
        end();
        return;
      }
      const exclude = [...unusable];
      for (const w of board.getState().workspaces) {
        for (const other of Object.values(w.consoles)) {
          if (other.cliId === "codex" && other.sessionId) exclude.push(other.sessionId);
        }
      }
      let found: unknown = null;
      try {
        found = await ipc.invoke("codex_find_session", { cwd, sinceMs, exclude });
      } catch {
        found = null;
      }
      if (!current() || !findConsole(id)) return;
      if (typeof found === "string" && found !== "") {
        if (isSafeSessionId(found)) {
          board.getState().updateConsole(id, { sessionId: found });
          end();
          return;
        }
        unusable.push(found);
      }
      failures += 1;
      if (failures >= CODEX_MAX_FAILURES) {
        end();
        return;
      }
      search.timer = clock.setTimeout(queue, failures <= CODEX_FAST_TRIES ? CODEX_FAST_MS : CODEX_SLOW_MS);
    };
    // Attempts of every console run one after another.
    const queue = () => {
      search.timer = undefined;
      codexChain = codexChain.then(attempt).catch((err) => logger.warn("codex session search failed", err));
    };
    search.timer = clock.setTimeout(queue, CODEX_FIRST_MS);
  }

  function startWatchdog(id: string, spawnAt: number): void {
    const r = record(id);
    cancel(r, "watchdogTimer");
    const stillStuck = (): boolean => {
      const c = findConsole(id);
      if (!c || !r.running || c.status !== "starting" || c.sessionId || c.paused) return false;
      // A session the user has typed into is theirs; restarting it would lose what they did.
      const typed = r.lastTypedAt;
      return typed === undefined || typed < spawnAt;
    };
    const fire = async (): Promise<void> => {
      r.watchdogTimer = undefined;
      if (!stillStuck()) return;
      // Without the hook server no hook can ever arrive: "starting" then says nothing.
      if ((await readHookPort()) === 0 || !stillStuck()) return;
      if (!r.watchdogRestarted) {
        r.watchdogRestarted = true;
        notice(id, `\r\n${ORANGE}${WATCHDOG_RESTART_TEXT}${RESET}\r\n`);
        r.kickoffDone = false;
        await restart(id);
      } else {
        notice(id, `\r\n${ORANGE}${WATCHDOG_STUCK_TEXT}${RESET}\r\n`);
        board.getState().updateConsole(id, { statusDetail: "stuck" });
      }
    };
    r.watchdogTimer = clock.setTimeout(
      () => void fire().catch((err) => logger.warn("start watchdog failed", err)),
      Math.max(0, spawnAt + WATCHDOG_MS - clock.now()),
    );
  }

  // ---- operations ----

  async function resolveResume(id: string, resume: boolean): Promise<void> {
    if (!pendingResume.getState().isPending(id)) return;
    pendingResume.getState().remove(id);
    const c = findConsole(id);
    if (c) await ensureStarted(c, { fresh: !resume }).catch((err) => logger.warn("start failed", err));
  }

  async function resolveAllResumes(resume: boolean): Promise<void> {
    await Promise.all([...pendingResume.getState().pending].map((id) => resolveResume(id, resume)));
  }

  async function restart(id: string): Promise<void> {
    const r = records.get(id);
    if (r?.running) {
      r.expectedExits += 1;
      try {
        await ipc.pty.kill(id);
      } catch {
        r.expectedExits = Math.max(0, r.expectedExits - 1);
      }
      r.running = false;
      await sleep(clock, RESTART_PAUSE_MS);
    }
    sessionList = Promise.resolve([]);
    exitedSinceList.clear();
    terminalOf(id)?.term.reset();
    const c = findConsole(id);
    if (c) await ensureStarted(c).catch((err) => logger.warn("restart failed", err));
  }

  function fit(id: string): void {
    const e = terminalOf(id);
    if (!e || !e.opened || !e.wrapper.isConnected || e.wrapper.clientWidth === 0) return;
    try {
      e.fit.fit();
    } catch {
      return;
    }
    const { cols, rows } = e.term;
    if (cols === e.cols && rows === e.rows) return;
    e.cols = cols;
    e.rows = rows;
    if (isRunning(id)) ipc.pty.resize(id, cols, rows).catch(noop);
  }

  function attach(id: string, el: HTMLElement): void {
    if (!createTerminal) {
      waitingCards.set(id, el);
      void emulator().then(() => {
        if (waitingCards.get(id) !== el) return;
        waitingCards.delete(id);
        attach(id, el);
      }, noop);
      return;
    }
    const e = entryFor(id);
    if (e.wrapper.parentElement !== el) el.appendChild(e.wrapper);
    if (!e.opened) {
      e.term.open(e.wrapper);
      e.opened = true;
    }
    requestFrame(() => fit(id));
  }

  function detach(id: string, el?: HTMLElement): void {
    if (el === undefined || waitingCards.get(id) === el) waitingCards.delete(id);
    const e = terminalOf(id);
    if (!e || (el !== undefined && e.wrapper.parentElement !== el)) return;
    e.wrapper.remove();
  }

  function dispose(id: string): void {
    const r = records.get(id);
    records.delete(id);
    waitingCards.delete(id);
    pendingResume.getState().remove(id);
    if (!r) return;
    cancelCodexSearch(r);
    cancel(r, "idleTimer");
    cancel(r, "firstMessageTimer");
    cancel(r, "watchdogTimer");
    const e = r.terminal;
    if (!e) return;
    e.wrapper.remove();
    e.typing.dispose();
    try {
      e.term.dispose();
    } catch (err) {
      logger.warn("terminal dispose failed", err);
    }
    // Deliveries waiting on this terminal complete now.
    pump.drop(e.term);
  }

  return {
    ensureStarted,
    resolveResume,
    resolveAllResumes,
    restart,
    attach,
    detach,
    fit,
    focus: (id) => terminalOf(id)?.term.focus(),
    dispose,
    isRunning,
  };
}
