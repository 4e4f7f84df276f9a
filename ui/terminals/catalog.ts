// The agents a console can run. A new console copies its command and
// arguments from its row; afterwards only the display name and the resume
// arguments are read from here.

export interface CliCatalogEntry {
  id: string;
  name: string;
  command: string;
  args: string[];
  resumeArgs?: (sessionId: string) => string[];
}

export const CliCatalog: readonly CliCatalogEntry[] = [
  { id: "claude", name: "Claude Code", command: "claude", args: [], resumeArgs: (s) => ["--resume", s] },
  { id: "codex", name: "Codex", command: "codex", args: [], resumeArgs: (s) => ["resume", s] },
  { id: "gemini", name: "Gemini CLI", command: "gemini", args: [] },
  { id: "opencode", name: "OpenCode", command: "opencode", args: [] },
  { id: "aider", name: "Aider", command: "aider", args: [] },
  { id: "amp", name: "Amp", command: "amp", args: [] },
  { id: "goose", name: "Goose", command: "goose", args: [] },
  { id: "cursor", name: "Cursor CLI", command: "cursor-agent", args: [] },
  { id: "copilot", name: "Copilot CLI", command: "copilot", args: [] },
  { id: "qwen", name: "Qwen Code", command: "qwen", args: [] },
  { id: "crush", name: "Crush", command: "crush", args: [] },
  { id: "droid", name: "Droid", command: "droid", args: [] },
  { id: "shell", name: "Shell", command: "$SHELL", args: ["-l"] },
];

/** The row with that id, or none. */
export function cliEntry(id: string | undefined | null): CliCatalogEntry | undefined {
  return CliCatalog.find((e) => e.id === id);
}

/** The row with that id, else the first row (claude). */
export function cliEntryOrDefault(id: string | undefined | null): CliCatalogEntry {
  return cliEntry(id) ?? CliCatalog[0]!;
}

/** What lists show for a console: the catalogue name, else its command. */
export function consoleDisplayName(c: { cliId: string; command: string }): string {
  return cliEntry(c.cliId)?.name ?? c.command;
}
