// How the git views read git's records.

export type StatusClass = "untracked" | "modified" | "added" | "deleted" | "renamed" | "conflicted";

/** The letter and class of a two-letter porcelain status. */
export function statusLetter(status: string): { letter: string; cls: StatusClass } {
  if (status === "??") return { letter: "U", cls: "untracked" };
  const letter = [...status].find((c) => c.trim() !== "") ?? "?";
  const cls: StatusClass =
    letter === "A" ? "added" : letter === "D" ? "deleted" : letter === "R" ? "renamed" : letter === "U" ? "conflicted" : "modified";
  return { letter, cls };
}

export type DiffLineClass = "meta" | "hunk" | "added" | "deleted" | "plain";

export function diffLineClass(line: string): DiffLineClass {
  if (line.startsWith("+++") || line.startsWith("---") || line.startsWith("diff ") || line.startsWith("index ")) return "meta";
  if (line.startsWith("@@")) return "hunk";
  if (line.startsWith("+")) return "added";
  if (line.startsWith("-")) return "deleted";
  return "plain";
}

/** A one-line log entry as hash (first 8 characters) and the rest, or null for other lines. */
export function logLine(line: string): { hash: string; rest: string } | null {
  const m = /^([0-9a-f]{6,40})\s+(.*)$/.exec(line);
  return m ? { hash: m[1]!.slice(0, 8), rest: m[2]! } : null;
}

/** Paths compared without a trailing "/". */
export function samePath(a: string, b: string): boolean {
  return a.replace(/\/+$/, "") === b.replace(/\/+$/, "");
}
