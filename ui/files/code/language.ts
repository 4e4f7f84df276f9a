// What a path tells about a file: its extension, highlight.js language,
// badge, whether it is binary, and its icon.

import { File, FileCode, FileCog, FileImage, FileJson, FileLock, FileTerminal, FileText, FileType, Folder, FolderOpen } from "lucide-react";
import type { LucideLike } from "../../board/features/types";
import { baseName } from "../../board/studio/helpers";

const LANGUAGES: Readonly<Record<string, string>> = {
  ts: "typescript", tsx: "typescript", mts: "typescript", cts: "typescript",
  js: "javascript", jsx: "javascript", mjs: "javascript", cjs: "javascript",
  rs: "rust", py: "python", go: "go", rb: "ruby", java: "java", kt: "kotlin", swift: "swift",
  c: "c", h: "c", cpp: "cpp", hpp: "cpp", cc: "cpp", cs: "csharp", php: "php",
  sh: "bash", zsh: "bash", bash: "bash", json: "json", toml: "ini", ini: "ini", yaml: "yaml", yml: "yaml",
  md: "markdown", html: "xml", xml: "xml", svg: "xml", vue: "xml", css: "css", scss: "scss", less: "less",
  sql: "sql", lua: "lua", pl: "perl", r: "r", diff: "diff", patch: "diff",
  makefile: "makefile", dockerfile: "dockerfile",
};

const BINARY = new Set(
  "png jpg jpeg gif webp ico icns bmp pdf zip gz tgz tar woff woff2 ttf otf mp3 mp4 mov wasm dylib so dll exe bin".split(" "),
);

/** The base name lower-cased; "makefile" and "dockerfile" are their own extension; else after the last "."; else "". */
export function extensionOf(path: string): string {
  const name = baseName(path).toLowerCase();
  if (name === "makefile" || name === "dockerfile") return name;
  const dot = name.lastIndexOf(".");
  return dot >= 0 ? name.slice(dot + 1) : "";
}

/** The mapped language of the path, when the highlighter knows it. */
export function languageOf(path: string, knows: (language: string) => boolean): string | null {
  const language = LANGUAGES[extensionOf(path)];
  return language !== undefined && knows(language) ? language : null;
}

export function languageBadge(path: string): string {
  const ext = extensionOf(path);
  if (ext === "makefile") return "MAKE";
  if (ext === "dockerfile") return "DOCKER";
  return ext ? ext.toUpperCase().slice(0, 6) : "TXT";
}

export function isBinaryPath(path: string): boolean {
  const lower = path.toLowerCase();
  const dot = lower.lastIndexOf(".");
  return dot >= 0 && BINARY.has(lower.slice(dot + 1));
}

/** Paths whose text is never given to automatic language detection. */
export function skipsDetection(path: string): boolean {
  return /\.(txt|log)$/i.test(path);
}

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

const encoder = new TextEncoder();

export function utf8Length(text: string): number {
  return encoder.encode(text).length;
}

export function lineCount(text: string): number {
  let n = 1;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) n += 1;
  return n;
}

export interface FileIcon {
  Icon: LucideLike;
  color: string;
}

const IMAGE = new Set(["png", "jpg", "jpeg", "gif", "webp", "ico", "icns", "bmp", "svg"]);
const TEXT = new Set(["md", "txt", "rst", "log"]);
const SHELL = new Set(["sh", "zsh", "bash", "fish", "ps1"]);
const SETTINGS = new Set(["toml", "ini", "yaml", "yml", "env", "conf", "cfg"]);
const FONT = new Set(["ttf", "otf", "woff", "woff2"]);

const COLORS: Readonly<Record<string, string>> = {
  ts: "#60a5fa", tsx: "#60a5fa", mts: "#60a5fa",
  js: "#facc15", jsx: "#facc15", mjs: "#facc15", cjs: "#facc15", json: "#facc15",
  rs: "#fb923c", swift: "#fb923c", html: "#fb923c",
  py: "#4ade80", vue: "#4ade80", sh: "#4ade80",
  go: "#67e8f9", rb: "#f87171", java: "#f87171",
  kt: "#c084fc", yaml: "#c084fc", yml: "#c084fc", css: "#c084fc",
  toml: "#9b8f84", txt: "#9b8f84", md: "#a3d9a5",
  scss: "#f472b6", png: "#f472b6", jpg: "#f472b6", jpeg: "#f472b6", gif: "#f472b6", webp: "#f472b6", ico: "#f472b6",
  svg: "#f5c26b", lock: "#6b6058",
};

export const FOLDER_COLOR = "#e8b48a";

export function folderIcon(open: boolean): FileIcon {
  return { Icon: open ? FolderOpen : Folder, color: FOLDER_COLOR };
}

export function fileIcon(path: string): FileIcon {
  const name = baseName(path).toLowerCase();
  const ext = extensionOf(path);
  const color = COLORS[ext] ?? "#9b8f84";
  let Icon: LucideLike = File;
  if (IMAGE.has(ext)) Icon = FileImage;
  else if (ext === "json") Icon = FileJson;
  else if (ext === "lock" || name.endsWith("-lock.yaml") || name.endsWith(".lock")) Icon = FileLock;
  else if (TEXT.has(ext)) Icon = FileText;
  else if (SHELL.has(ext)) Icon = FileTerminal;
  else if (SETTINGS.has(ext) || name.startsWith(".")) Icon = FileCog;
  else if (FONT.has(ext)) Icon = FileType;
  else if (ext in LANGUAGES) Icon = FileCode;
  return { Icon, color };
}
