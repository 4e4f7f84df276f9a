// What the document studio can write: the built-in templates, the efforts and
// CLIs, the prompt around a task and the clean-up of a finished document.

import { fileSlug, joinPath } from "../../board/studio/helpers";

export interface DocumentTemplate {
  id: string;
  title: string;
  subtitle: string;
  icon: string;
  prompt: string;
}

export const DOCUMENT_TEMPLATES: readonly DocumentTemplate[] = [
  {
    id: "project-overview",
    title: "Project overview",
    subtitle: "What it is, who it's for, how it fits together",
    icon: "◎",
    prompt:
      "Write a PROJECT OVERVIEW of this repository: purpose and problem solved, target users, key features, tech stack (table), high-level architecture, repository layout (table of top-level folders and their role), how to run it, and current status / notable limitations.",
  },
  {
    id: "onboarding",
    title: "Onboarding guide",
    subtitle: "Day-one guide for a new contributor",
    icon: "➜",
    prompt:
      "Write an ONBOARDING GUIDE for a new developer joining this project: prerequisites, setup step by step (numbered), how to run/build/test, a guided tour of the codebase (where to start reading, key modules), conventions (code style, naming, commits), common tasks with concrete file pointers, gotchas (use > [!WARNING] callouts) and a first-week checklist.",
  },
  {
    id: "architecture",
    title: "Architecture",
    subtitle: "Components, data flow and key decisions",
    icon: "◇",
    prompt:
      "Write an ARCHITECTURE document: system context, main components and their responsibilities (table), data flow / request lifecycle (a ```mermaid diagram is welcome), process / threading model, state management, external integrations, key design decisions and trade-offs, extension points, and known technical debt.",
  },
  {
    id: "readme",
    title: "README",
    subtitle: "A polished README.md for the repo",
    icon: "✎",
    prompt:
      "Write a polished README.md for this repository: title and one-line pitch, features list, screenshots placeholder, installation, quick start, usage examples with code blocks, configuration (table of options/env vars), project structure, development commands, contributing and license sections. Only state facts you verified in the code.",
  },
  {
    id: "api-reference",
    title: "API reference",
    subtitle: "Public functions, commands, endpoints",
    icon: "ƒ",
    prompt:
      "Write an API REFERENCE for this codebase: identify the public interfaces (exported functions/classes, IPC or CLI commands, HTTP endpoints, events). Group them by module; for each give signature, parameters (table), return value, errors and a short example. Start with an index table.",
  },
  {
    id: "data-model",
    title: "Data model",
    subtitle: "Entities, fields, relations, persistence",
    icon: "▦",
    prompt:
      "Write a DATA MODEL document: every core entity/type with its fields (table: field, type, description), relationships between entities (a ```mermaid erDiagram is welcome), where and how data is persisted (files, DB, storage keys), lifecycle / state transitions and invariants, and migration/versioning concerns.",
  },
  {
    id: "security",
    title: "Security overview",
    subtitle: "Trust boundaries, secrets, risks",
    icon: "⛨",
    prompt:
      "Write a SECURITY OVERVIEW: assets and trust boundaries, authentication/authorization, secret handling (keys, tokens, where stored), input validation, process execution and filesystem access, network exposure (ports, CORS), dependencies, a risk table (risk, severity, mitigation) and prioritized recommendations. Use > [!CAUTION] for serious findings.",
  },
];

export const EFFORTS = [
  {
    id: "quick",
    label: "Quick",
    depth: "Depth: QUICK. Skim only the most important files (manifest, entry points, README). Aim for ~500-800 words.",
  },
  {
    id: "balanced",
    label: "Balanced",
    depth: "Depth: BALANCED. Read the key modules to ground every claim. Aim for ~1200-2000 words.",
  },
  {
    id: "thorough",
    label: "Thorough",
    depth:
      "Depth: THOROUGH. Explore the codebase broadly and in detail before writing. Aim for ~2500-4000 words, with concrete file paths and examples.",
  },
] as const;

export const DOC_CLIS = [
  { id: "claude", name: "Claude" },
  { id: "codex", name: "Codex" },
  { id: "gemini", name: "Gemini" },
] as const;

export function cliName(id: string): string {
  return DOC_CLIS.find((c) => c.id === id)?.name ?? id;
}

export interface DocumentMeta {
  templateId: string;
  title: string;
  cli: string;
  effort: string;
  words: number;
  generatedAt: number;
  durationMs: number;
  prompt?: string;
}

export const DOCS_FOLDER = ".rill-harbor/docs";

export function docsFolder(folder: string): string {
  return joinPath(folder, DOCS_FOLDER);
}

export function docPaths(folder: string, id: string): { md: string; json: string } {
  const base = docsFolder(folder);
  return { md: joinPath(base, `${id}.md`), json: joinPath(base, `${id}.json`) };
}

export function buildPrompt(task: string, effort: string): string {
  const depth = EFFORTS.find((e) => e.id === effort)?.depth ?? "";
  return [
    "You are a senior technical writer documenting the software repository in the current working directory.",
    "First explore the repository with your read-only tools (list files, read sources, grep) so that everything you write is accurate and specific to this codebase. Never modify files.",
    "",
    "TASK:",
    task,
    "",
    depth,
    "",
    "OUTPUT RULES:",
    "- Output ONLY the final document in GitHub-flavored Markdown — no preamble, no commentary about what you did, no surrounding code fence.",
    "- Start with a single level-1 title, then a one-paragraph summary.",
    "- Use ## sections, tables where they help, fenced code blocks with a language, and GitHub alert callouts (> [!NOTE], > [!TIP], > [!WARNING]) for important remarks.",
    "- Reference real file paths as `inline code`.",
  ].join("\n");
}

/** A finished document without a surrounding fence or any preamble before its title. */
export function cleanDocument(text: string): string {
  let t = text.trim();
  const fenced = /^```(?:markdown|md)?[ \t]*\r?\n([\s\S]*?)\r?\n```$/.exec(t);
  if (fenced) t = fenced[1]!.trim();
  const heading = /(^|\n)#\s/.exec(t);
  if (heading) {
    const at = heading.index + heading[1]!.length;
    if (at > 0 && at < 600) t = t.slice(at);
  }
  return t;
}

/** The text of the first level-1 heading, trimmed, or "". */
export function firstHeading(text: string): string {
  const m = /^#[ \t]+(.+)$/m.exec(text);
  return m ? m[1]!.trim() : "";
}

export function customDocId(request: string): string {
  return `custom-${fileSlug(request).slice(0, 40)}`;
}

/** 125 000 ms gives "2m05s"; under a minute "42s". */
export function durationText(ms: number): string {
  const s = Math.round(ms / 1000);
  if (s < 60) return `${s}s`;
  return `${Math.floor(s / 60)}m${String(s % 60).padStart(2, "0")}s`;
}

/** For each effort, the duration of its most recent document. */
export function lastDurations(metas: Iterable<DocumentMeta>): Record<string, number> {
  const best: Record<string, DocumentMeta> = {};
  for (const m of metas) {
    const cur = best[m.effort];
    if (!cur || m.generatedAt > cur.generatedAt) best[m.effort] = m;
  }
  return Object.fromEntries(Object.entries(best).map(([k, m]) => [k, m.durationMs]));
}
