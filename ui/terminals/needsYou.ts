// The alert when a console turns "needs_you": two short tones through the
// page's audio and, where allowed, a system notification.

import type { BoardStore } from "../board/boardStore";
import type { ConsoleStatus } from "../board/types";

interface GainParam {
  setValueAtTime(value: number, time: number): unknown;
  exponentialRampToValueAtTime(value: number, time: number): unknown;
}

export interface AudioContextLike {
  readonly currentTime: number;
  readonly destination: unknown;
  readonly state?: string;
  resume?(): Promise<void>;
  createOscillator(): {
    type: string;
    frequency: { value: number };
    connect(node: unknown): unknown;
    start(when: number): void;
    stop(when: number): void;
  };
  createGain(): { gain: GainParam; connect(node: unknown): unknown };
}

export interface NotificationApi {
  readonly permission: string;
  requestPermission(): Promise<string> | void;
  new (title: string, options?: { body?: string; silent?: boolean }): unknown;
}

export interface NeedsYouDeps {
  audioContextClass?: () => (new () => AudioContextLike) | undefined;
  notifications?: () => NotificationApi | undefined;
}

export interface NeedsYouAlert {
  /** Asks for permission to notify, once, and only when it has not been decided. */
  askPermissionOnce(): void;
  raise(name: string, detail?: string): void;
}

export const FIRST_TONE_HZ = 880;
export const SECOND_TONE_HZ = 880 * 1.25;

function pageAudioContextClass(): (new () => AudioContextLike) | undefined {
  const g = globalThis as { AudioContext?: new () => AudioContextLike; webkitAudioContext?: new () => AudioContextLike };
  return g.AudioContext ?? g.webkitAudioContext;
}

function pageNotifications(): NotificationApi | undefined {
  return (globalThis as { Notification?: NotificationApi }).Notification;
}

export function createNeedsYouAlert(deps: NeedsYouDeps = {}): NeedsYouAlert {
  const audioClass = deps.audioContextClass ?? pageAudioContextClass;
  const notifications = deps.notifications ?? pageNotifications;
  let ctx: AudioContextLike | null = null;
  let asked = false;

  const tone = (c: AudioContextLike, hz: number, at: number) => {
    const osc = c.createOscillator();
    const gain = c.createGain();
    osc.type = "sine";
    osc.frequency.value = hz;
    gain.gain.setValueAtTime(0.0001, at);
    gain.gain.exponentialRampToValueAtTime(0.18, at + 0.015);
    gain.gain.exponentialRampToValueAtTime(0.0001, at + 0.14);
    osc.connect(gain);
    gain.connect(c.destination);
    osc.start(at);
    osc.stop(at + 0.16);
  };

  const beep = () => {
    try {
      const Ctor = audioClass();
      if (!Ctor) return;
      ctx ??= new Ctor();
      // A context made before any user gesture may start suspended.
      if (ctx.state === "suspended") ctx.resume?.()?.catch(() => {});
      const first = ctx.currentTime + 0.01;
      tone(ctx, FIRST_TONE_HZ, first);
      tone(ctx, SECOND_TONE_HZ, first + 0.18);
    } catch {
      // No sound then.
    }
  };

  const notify = (name: string, detail?: string) => {
    try {
      const N = notifications();
      if (!N || N.permission !== "granted") return;
      new N(`${name} needs you`, { body: detail || "Waiting for your input", silent: true });
    } catch {
      // No notification then.
    }
  };

  return {
    askPermissionOnce() {
      if (asked) return;
      asked = true;
      try {
        const N = notifications();
        if (N && N.permission === "default") {
          const r = N.requestPermission();
          if (r && typeof r.catch === "function") r.catch(() => {});
        }
      } catch {
        // Ignored: the beep still sounds.
      }
    },
    raise(name, detail) {
      beep();
      notify(name, detail);
    },
  };
}

/**
 * Raises the alert whenever a console's status changes to "needs_you" from
 * another known status; a console first seen that way raises nothing.
 * Answers the function that stops watching.
 */
export function watchNeedsYou(board: BoardStore, raise: (name: string, detail?: string) => void): () => void {
  const known = new Map<string, ConsoleStatus>();
  for (const w of board.getState().workspaces) for (const c of Object.values(w.consoles)) known.set(c.id, c.status);
  return board.subscribe((state) => {
    for (const w of state.workspaces) {
      for (const c of Object.values(w.consoles)) {
        const before = known.get(c.id);
        if (before === c.status) continue;
        known.set(c.id, c.status);
        if (c.status === "needs_you" && before !== undefined) raise(c.name, c.statusDetail);
      }
    }
  });
}
