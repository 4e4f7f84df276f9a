// What the git pill and its popover compute: the remote's web link, relative
// commit times, the commit-message prompt and the cleaning of its answer.

import type { GitFileStatus } from "../app/ipc/types";
import { extractFencedBlock } from "../board/studio/helpers";

export interface RemoteLink {
  slug: string;
  web: string;
}

const SCP_FORM = /^(?:[A-Za-z0-9_.-]+@)?([A-Za-z0-9_.-]+):(?!\/)(.+)$/;
const HAS_SCHEME = /^[A-Za-z]+:\/\//;

/** The hosting service's page of a remote URL (ssh, scp form or web), or null. */
export function remoteLink(url: string | null | undefined): RemoteLink | null {
  if (!url) return null;
  const text = url.trim();
  let host: string;
  let path: string;
  const scp = HAS_SCHEME.test(text) ? null : SCP_FORM.exec(text);
  if (scp) {
    host = scp[1]!;
    path = scp[2]!;
  } else {
    try {
      const u = new URL(text);
      host = u.hostname;
      path = u.pathname;
    } catch {
      return null;
    }
  }
  path = path.replace(/^\/+|\/+$/g, "").replace(/\.git$/, "");
  if (!host || !path) return null;
  return { slug: path, web: `https://${host}/${path}` };
}

/** A remote URL fit to show: any user name and password taken out. */
export function displayRemote(url: string): string {
  const text = url.trim();
  if (HAS_SCHEME.test(text)) {
    try {
      const u = new URL(text);
      if (u.username || u.password) {
        u.username = "";
        u.password = "";
      }
      return u.toString();
    } catch {
      // A scheme but no URL: drop whatever stands before an "@" in the authority.
      return text.replace(/^([A-Za-z]+:\/\/)[^/@]*@/, "$1");
    }
  }
  const scp = SCP_FORM.exec(text);
  return scp ? `${scp[1]}:${scp[2]}` : text;
}

/** Whether a link may go to the system opener: http or https, and no credentials in it. */
export function isOpenableWebLink(link: string): boolean {
  try {
    const u = new URL(link);
    return (u.protocol === "https:" || u.protocol === "http:") && !u.username && !u.password;
  } catch {
    return false;
  }
}

export function relativeTime(timeMs: number, nowMs: number): string {
  const s = Math.max(0, Math.round((nowMs - timeMs) / 1000));
  if (s < 60) return "just now";
  const m = Math.round(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = Math.round(m / 60);
  if (h < 24) return `${h}h ago`;
  const d = Math.round(h / 24);
  if (d < 30) return `${d}d ago`;
  const mo = Math.round(d / 30);
  if (mo < 12) return `${mo}mo ago`;
  return `${Math.round(mo / 12)}y ago`;
}

export const DIFF_PROMPT_CHARS = 16_000;

export function commitPrompt(paths: string[], diff: string): string {
  return [
    "Write a git commit message for the following changes.",
    "Rules: imperative mood, subject line <= 72 chars, optionally a blank line and a short bullet body (max 4 bullets). Reply with ONLY the commit message, no quotes, no code fences.",
    "",
    "Files:",
    ...paths,
    "",
    "Diff:",
    diff.slice(0, DIFF_PROMPT_CHARS),
  ].join("\n");
}

/** The first code fence's content (else the answer), without surrounding quotes or backticks. */
export function cleanCommitMessage(answer: string): string {
  return extractFencedBlock(answer)
    .replace(/^["'`]+|["'`]+$/g, "")
    .trim();
}

/** The status code shown beside a counted path. */
export function statusCode(path: string, files: GitFileStatus[]): string {
  const entry = files.find((f) => f.path === path || path.endsWith(`/${f.path}`));
  if (!entry) return "M";
  if (entry.status === "??") return "U";
  // An unstaged change has a blank first letter; show the letter that says what changed.
  return [...entry.status].find((c) => c.trim() !== "") ?? "M";
}

export function pillTitle(branch: string, count: number): string {
  return `${branch} · ${count} changed file${count === 1 ? "" : "s"}`;
}

export function syncText(ahead: number, behind: number): string {
  if (ahead === 0 && behind === 0) return "synced";
  const parts: string[] = [];
  if (ahead > 0) parts.push(`↑${ahead} ahead`);
  if (behind > 0) parts.push(`↓${behind} behind`);
  return parts.join(" · ");
}

export interface CommitResult {
  count: number;
  pushed: boolean;
  pushError?: string;
}

/** The note after a commit while changes remain. */
export function commitNote(r: CommitResult): string {
  if (r.pushError !== undefined) return `Committed ${r.count} files · push failed: ${r.pushError}`;
  return `Committed ${r.count} file${r.count === 1 ? "" : "s"}${r.pushed ? " · pushed" : ""}`;
}

/** The clean box's line after a commit that left the tree clean. */
export function cleanNote(r: CommitResult | null): string {
  if (!r) return "";
  return ` · ${commitNote(r)}`;
}
