// What the terminal manager needs of a terminal emulator. The page uses
// xterm.js (xterm.ts); tests hand in a recording stand-in.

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
  /** Text the user typed or pasted. */
  onData(listener: (data: string) => void): Disposable;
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

export const TERMINAL_FONT = '"JetBrains Mono", "SF Mono", Menlo, Consolas, monospace';

export const TERMINAL_THEME = {
  background: "#14110f",
  foreground: "#ece5de",
  cursor: "#f97316",
  cursorAccent: "#14110f",
  selectionBackground: "rgba(249,115,22,.3)",
  black: "#1c1815",
  brightBlack: "#6b6058",
  red: "#f87171",
  brightRed: "#fca5a5",
  green: "#4ade80",
  brightGreen: "#86efac",
  yellow: "#facc15",
  brightYellow: "#fde047",
  blue: "#60a5fa",
  brightBlue: "#93c5fd",
  magenta: "#c084fc",
  brightMagenta: "#d8b4fe",
  cyan: "#22d3ee",
  brightCyan: "#67e8f9",
  white: "#ece5de",
  brightWhite: "#ffffff",
} as const;

export const TERMINAL_OPTIONS = {
  fontFamily: TERMINAL_FONT,
  fontSize: 12,
  lineHeight: 1.15,
  cursorBlink: true,
  scrollback: 10000,
  allowProposedApi: true,
  macOptionIsMeta: true,
  cols: 100,
  rows: 30,
  theme: TERMINAL_THEME,
} as const;
