// A recording stand-in for the native bridge, for tests.

import type { Bridge, EventEnvelope, InvokeArgs, InvokeOptions } from "./bridge";

export interface RecordedCall {
  cmd: string;
  args: InvokeArgs;
  options?: InvokeOptions;
  /** Time of the call on the fake's clock. */
  at: number;
}

export type FakeHandler = (args: InvokeArgs, call: RecordedCall) => unknown;

interface FakeListener {
  event: string;
  eventId: number;
  handler: number;
}

export class FakeBridge implements Bridge {
  readonly calls: RecordedCall[] = [];
  /** Every bridge operation in order, e.g. "invoke plugin:event|unlisten", "unregisterListener ev 3". */
  readonly log: string[] = [];
  private readonly handlers = new Map<string, FakeHandler>();
  private readonly callbacks = new Map<number, (arg: unknown) => unknown>();
  private readonly listenerList: FakeListener[] = [];
  private nextCallback = 1;
  private nextEventId = 1;

  constructor(private readonly now: () => number = () => 0) {}

  /** Answers `cmd` with whatever `handler` returns (a throw or rejection rejects). */
  handle(cmd: string, handler: FakeHandler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  answer(cmd: string, value: unknown): this {
    return this.handle(cmd, () => value);
  }

  /** Makes `cmd` reject with the plain error text, as the native side does. */
  reject(cmd: string, error: string): this {
    return this.handle(cmd, () => Promise.reject(error));
  }

  invoke(cmd: string, args: InvokeArgs, options?: InvokeOptions): Promise<unknown> {
    const call: RecordedCall = { cmd, args, at: this.now() };
    if (options !== undefined) call.options = options;
    this.calls.push(call);
    this.log.push(`invoke ${cmd}`);
    const handler = this.handlers.get(cmd);
    try {
      if (handler) return Promise.resolve(handler(args, call));
      return Promise.resolve(this.builtin(cmd, args));
    } catch (err) {
      return Promise.reject(err);
    }
  }

  transformCallback(fn: (arg: never) => unknown): number {
    const id = this.nextCallback++;
    this.callbacks.set(id, fn as (arg: unknown) => unknown);
    return id;
  }

  unregisterCallback(id: number): void {
    this.log.push(`unregisterCallback ${id}`);
    this.callbacks.delete(id);
  }

  unregisterListener(event: string, eventId: number): void {
    this.log.push(`unregisterListener ${event} ${eventId}`);
    this.dropListener(event, eventId);
  }

  /** Calls of one command, in order. */
  callsOf(cmd: string): RecordedCall[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  argsOf(cmd: string): InvokeArgs[] {
    return this.callsOf(cmd).map((c) => c.args);
  }

  /** Registered listeners, optionally of one event. */
  listeners(event?: string): FakeListener[] {
    return this.listenerList.filter((l) => event === undefined || l.event === event);
  }

  callbackCount(): number {
    return this.callbacks.size;
  }

  /**
   * Delivers an event to every listener of that name, as the native side
   * does, and resolves once every handler's returned promise has settled.
   */
  async emit(event: string, payload: unknown): Promise<void> {
    const targets = this.listeners(event);
    await Promise.all(
      targets.map((l) => {
        const fn = this.callbacks.get(l.handler);
        const envelope: EventEnvelope = { event, id: l.eventId, payload };
        return fn ? fn(envelope) : undefined;
      }),
    );
  }

  private builtin(cmd: string, args: InvokeArgs): unknown {
    const a = args as Record<string, unknown>;
    if (cmd === "plugin:event|listen") {
      const eventId = this.nextEventId++;
      this.listenerList.push({ event: String(a.event), eventId, handler: Number(a.handler) });
      return eventId;
    }
    if (cmd === "plugin:event|unlisten") {
      this.dropListener(String(a.event), Number(a.eventId));
      return null;
    }
    return null;
  }

  private dropListener(event: string, eventId: number): void {
    const i = this.listenerList.findIndex((l) => l.event === event && l.eventId === eventId);
    if (i >= 0) this.listenerList.splice(i, 1);
  }
}
