// What the terminal manager needs of a terminal emulator. The page uses
// xterm.js (xterm.ts); tests hand in a recording stand-in.

import terminalOptions from "./terminal-options.json";

export interface Disposable {
  dispose(): void;
}

export interface TerminalEmulator {
  readonly cols: number;
  readonly rows: number;
  open(parent: HTMLElement): void;
  /** Queues output; the callback runs once the emulator has parsed it. */
  write(data: string | Uint8Array, callback?: () => void): void;
  /** Clears screen and scrollback. */
  reset(): void;
  focus(): void;
  dispose(): void;
  /** Types `text` as a paste: line ends as CR, in paste markers when the program asked for them. */
  paste(text: string): void;
  /** Text the user typed or pasted. */
  onData(listener: (data: string) => void): Disposable;
  /** What the emulator sends as bytes, one character a byte: mouse reports in the default encoding. */
  onBinary(listener: (data: string) => void): Disposable;
  /** Answering false keeps the key from the emulator (and so from the session). */
  attachCustomKeyEventHandler(handler: (event: KeyboardEvent) => boolean): void;
}

export interface FitAddonLike {
  /** Sets columns and rows from the size of the element the emulator is open in. */
  fit(): void;
}

export interface CreatedTerminal {
  term: TerminalEmulator;
  fit: FitAddonLike;
}

export type TerminalFactory = () => CreatedTerminal;

/**
 * The factory itself, or what loads it: the page loads the emulator's code when a console
 * first needs it (or once the board is idle), and only the consoles wait for it.
 */
export type TerminalSource = TerminalFactory | { load(): Promise<TerminalFactory> };

// Every console's terminal options: fonts, size, scrollback and colours. Kept as data so
// that the terminal benchmark builds its emulator from the very same options.
export const TERMINAL_OPTIONS = terminalOptions;
