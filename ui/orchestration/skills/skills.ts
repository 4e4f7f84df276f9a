// Claude Code skills: one folder per skill below ".claude/skills", each with a
// "SKILL.md" whose front matter names the skill and says when to use it.

import type { IpcClient } from "../../app/ipc/client";
import { joinPath } from "../../board/studio/helpers";

export type SkillScope = "user" | "project";

export interface SkillEntry {
  name: string;
  description: string;
  path: string;
  scope: SkillScope;
  body: string;
}

export const SKILLS_FOLDER = ".claude/skills";

export function parseFrontMatter(text: string): { members: Record<string, string>; body: string } {
  const open = /^---\r?\n/.exec(text);
  const members: Record<string, string> = {};
  if (!open) return { members, body: text };
  const rest = text.slice(open[0].length);
  const close = /(^|\r?\n)---/.exec(rest);
  if (!close) return { members, body: text };
  const front = rest.slice(0, close.index);
  const body = rest.slice(close.index + close[0].length).replace(/^\r?\n/, "");
  let current = "";
  for (const line of front.split(/\r?\n/)) {
    const m = /^([A-Za-z0-9_-]+):\s*(.*)$/s.exec(line);
    if (m) {
      let value = m[2]!;
      if (value.startsWith("'") || value.startsWith('"')) value = value.slice(1);
      if (value.endsWith("'") || value.endsWith('"')) value = value.slice(0, -1);
      if (["|", "|-", ">", ">-"].includes(value)) value = "";
      current = m[1]!;
      members[current] = value;
    } else if (/^\s/.test(line) && current) {
      const t = line.trim();
      members[current] = members[current] ? `${members[current]} ${t}` : t;
    }
  }
  return { members, body };
}

/** True when a name can be shown and typed safely: no control characters at all. */
export function isPrintableName(name: string): boolean {
  return name.trim() !== "" && !/\p{Cc}/u.test(name);
}

type SkillFs = Pick<IpcClient["fs"], "exists" | "readDir" | "readText">;

export async function scanSkills(fs: SkillFs, folder: string, scope: SkillScope): Promise<SkillEntry[]> {
  try {
    if (!(await fs.exists(folder))) return [];
  } catch {
    return [];
  }
  let entries;
  try {
    entries = await fs.readDir(folder);
  } catch {
    return [];
  }
  const found: SkillEntry[] = [];
  for (const e of entries) {
    if (!e.isDir) continue;
    const path = joinPath(joinPath(folder, e.name), "SKILL.md");
    let text: string;
    try {
      text = await fs.readText(path);
    } catch {
      continue;
    }
    const { members, body } = parseFrontMatter(text);
    const name = members.name || e.name;
    // A name from a project file becomes a slash command typed into a terminal.
    if (!isPrintableName(name)) continue;
    found.push({ name, description: members.description ?? "", path, scope, body });
  }
  return found.sort((a, b) => a.name.localeCompare(b.name));
}

/** A description as one front-matter line, quoted as JSON when YAML would misread it. */
export function yamlScalar(text: string): string {
  const one = text.replace(/\s*\r?\n\s*/g, " ").trim();
  return /[:#'"{}[\],&*!|>%@`]/.test(one) ? JSON.stringify(one) : one;
}

export function skillText(slug: string, description: string, body: string): string {
  const inner = body.trim() || `# ${slug}\n\nDescribe what this skill does and the steps to follow.`;
  return `---\nname: ${slug}\ndescription: ${yamlScalar(description)}\n---\n\n${inner}\n`;
}

export function matchesFilter(entry: SkillEntry, filter: string): boolean {
  return !filter || `${entry.name} ${entry.description}`.toLowerCase().includes(filter.toLowerCase());
}
