// A recording stand-in for the terminal emulator, for tests.

import type { CreatedTerminal, Disposable, TerminalEmulator } from "../emulator";

const decoder = new TextDecoder();

export class FakeTerminal implements TerminalEmulator {
  cols = 100;
  rows = 30;
  /** Everything written, as text, in order; `reset` clears it. */
  screen = "";
  /** Raw arguments of every write. */
  writes: (string | Uint8Array)[] = [];
  parent: HTMLElement | null = null;
  opened = 0;
  resets = 0;
  focused = 0;
  disposed = false;
  /** While set, write callbacks wait for `releaseWrites`. */
  holdWrites = false;
  keyHandler: ((e: KeyboardEvent) => boolean) | null = null;
  /** The size the fit add-on computes. */
  fitSize = { cols: 100, rows: 30 };
  private held: (() => void)[] = [];
  private dataListeners: ((d: string) => void)[] = [];
  private binaryListeners: ((d: string) => void)[] = [];

  open(parent: HTMLElement): void {
    this.parent = parent;
    this.opened += 1;
  }

  write(data: string | Uint8Array, callback?: () => void): void {
    this.writes.push(data);
    this.screen += typeof data === "string" ? data : decoder.decode(data);
    if (!callback) return;
    if (this.holdWrites) this.held.push(callback);
    else queueMicrotask(callback);
  }

  releaseWrites(): void {
    const held = this.held;
    this.held = [];
    for (const cb of held) cb();
  }

  reset(): void {
    this.resets += 1;
    this.screen = "";
  }

  focus(): void {
    this.focused += 1;
  }

  dispose(): void {
    this.disposed = true;
  }

  onData(listener: (data: string) => void): Disposable {
    this.dataListeners.push(listener);
    return {
      dispose: () => {
        this.dataListeners = this.dataListeners.filter((l) => l !== listener);
      },
    };
  }

  onBinary(listener: (data: string) => void): Disposable {
    this.binaryListeners.push(listener);
    return {
      dispose: () => {
        this.binaryListeners = this.binaryListeners.filter((l) => l !== listener);
      },
    };
  }

  attachCustomKeyEventHandler(handler: (event: KeyboardEvent) => boolean): void {
    this.keyHandler = handler;
  }

  /** Every `paste`, in order; each is also delivered as typed data. */
  pastes: string[] = [];

  paste(text: string): void {
    this.pastes.push(text);
    this.type(text);
  }

  /** The user types `data`. */
  type(data: string): void {
    for (const l of this.dataListeners) l(data);
  }

  /** The emulator sends bytes (a mouse report in the default encoding). */
  sendBinary(data: string): void {
    for (const l of this.binaryListeners) l(data);
  }
}

export function fakeTerminalFactory() {
  const made: FakeTerminal[] = [];
  const create = (): CreatedTerminal => {
    const term = new FakeTerminal();
    made.push(term);
    return {
      term,
      fit: {
        fit: () => {
          term.cols = term.fitSize.cols;
          term.rows = term.fitSize.rows;
        },
      },
    };
  };
  return { create, made };
}
