// Where Claude Code keeps a conversation, for the check before resuming it.

/**
 * A typed folder with "~", "~/" or "~\" resolved against the home folder,
 * trimmed, as the native side resolves the folders it is given.
 */
export function expandHome(path: string, home: string): string {
  const t = path.trim();
  if (t === "~") return home;
  if (t.startsWith("~/") || t.startsWith("~\\")) {
    const rest = t.slice(2);
    if (rest.startsWith("/")) return rest;
    return home.replace(/\/+$/, "") + "/" + rest;
  }
  return t;
}

/**
 * The session file of a Claude Code conversation: the home folder, then
 * ".claude/projects/", the working folder with every character other than
 * A-Z, a-z and 0-9 turned into "-", and the session id with ".jsonl".
 * None when the home folder or the folder is not known.
 */
export function claudeSessionFile(home: string, cwd: string, sessionId: string): string | undefined {
  const folder = expandHome(cwd, home);
  if (home === "" || folder === "") return undefined;
  return `${home}/.claude/projects/${folder.replace(/[^A-Za-z0-9]/g, "-")}/${sessionId}.jsonl`;
}
