// The diagram card's plain logic: prompts, answer handling, mermaid loading
// and rendering, file names and save paths.

import { extractFencedBlock, fileSlug, joinPath } from "../helpers";
import type { InkScene } from "./scene";

export type DiagramMode = "ink" | "mermaid";

export interface DiagramData extends Record<string, unknown> {
  mode?: DiagramMode;
  source?: string;
  prompt?: string;
  readRepo?: boolean;
  scene?: InkScene;
}

export function modeOf(data: DiagramData): DiagramMode {
  if (data.mode === "ink" || data.mode === "mermaid") return data.mode;
  return data.source ? "mermaid" : "ink";
}

export const INK_SYSTEM_PROMPT = [
  "You draw architecture / flow diagrams as a JSON scene for a hand-drawn whiteboard renderer.",
  "Respond with ONLY one JSON object (no prose, no markdown fence) with this exact shape:",
  '{"title": string, "groups": [{"id": string, "label": string}], "shapes": [{"id": string, "kind": "rect"|"ellipse"|"diamond", "label": string, "sub"?: string, "group"?: string}], "edges": [{"from": string, "to": string, "label"?: string}]}',
  "Rules: 4–16 shapes. `label` = short name (1–3 words). `sub` = short monospace detail (a file, module, port or tech, ≤ 28 chars).",
  "kind: rect = component/service/module, ellipse = actor/external system/start-end, diamond = decision.",
  "groups are optional dashed frames (layers, processes, packages); `group` refers to a group id.",
  "edges go from caller/producer to callee/consumer; `label` ≤ 3 words (verb or protocol). Every edge endpoint must be a shape id.",
].join("\n");

const READ_REPO_SENTENCE =
  "First read the relevant files of the current repository so the diagram is accurate; use real module / file names in `sub`.";

export function mermaidSystemPrompt(readRepo: boolean): string {
  return [
    readRepo
      ? "You generate Mermaid diagrams. You may read files in the current repository to be accurate."
      : "You generate Mermaid diagrams.",
    "Respond with ONLY a single ```mermaid fenced code block — no prose before or after.",
    "Use valid Mermaid syntax (flowchart, sequenceDiagram, classDiagram, erDiagram, stateDiagram-v2, gantt, mindmap...). Pick the best type.",
    "Keep labels short; quote labels that contain special characters.",
  ].join("\n");
}

export interface AskRequest {
  prompt: string;
  cwd?: string;
  engine: "claude" | "default";
  system?: string;
  json: boolean;
}

/** What the card asks `llm_ask` for one description. */
export function askRequest(mode: DiagramMode, description: string, readRepo: boolean, cwd: string): AskRequest {
  const system = mode === "ink" ? (readRepo ? `${INK_SYSTEM_PROMPT}\n${READ_REPO_SENTENCE}` : INK_SYSTEM_PROMPT) : mermaidSystemPrompt(readRepo);
  if (readRepo) {
    const req: AskRequest = { prompt: `${system}\n\nRequest: ${description}`, engine: "claude", json: false };
    if (cwd) req.cwd = cwd;
    return req;
  }
  if (mode === "ink") {
    return { prompt: `Request: ${description}\nReturn the JSON scene object.`, engine: "default", system, json: true };
  }
  return { prompt: description, engine: "default", system, json: false };
}

export function mermaidSourceOf(answer: string): string {
  return extractFencedBlock(answer, "mermaid");
}

export function diagramBaseName(mode: DiagramMode, data: DiagramData): string {
  const title = mode === "ink" ? data.scene?.title : "";
  return fileSlug(title || data.prompt || "diagram");
}

export const NO_FOLDER = "no workspace folder";

/** Where a diagram file is saved; refused without a workspace folder (never "/diagrams/…"). */
export function diagramSavePath(folder: string, fileName: string): { path: string } | { error: string } {
  if (!folder.trim()) return { error: NO_FOLDER };
  return { path: joinPath(joinPath(folder, "diagrams"), fileName) };
}

// ---------------------------------------------------------------- mermaid

type Mermaid = typeof import("mermaid").default;
let mermaidPromise: Promise<Mermaid> | null = null;

export const MERMAID_CONFIG = {
  startOnLoad: false,
  securityLevel: "strict",
  theme: "base",
  htmlLabels: false,
  flowchart: { htmlLabels: false, curve: "basis" },
  fontFamily: "-apple-system, BlinkMacSystemFont, Inter, sans-serif",
  themeVariables: {
    darkMode: true,
    background: "#14110f",
    primaryColor: "#3b1f0e",
    primaryBorderColor: "#f97316",
    primaryTextColor: "#ece5de",
    secondaryColor: "#1c1815",
    secondaryBorderColor: "#fb923c",
    tertiaryColor: "#241d18",
    tertiaryBorderColor: "#4a3a2e",
    lineColor: "#fb923c",
    textColor: "#ece5de",
    mainBkg: "#3b1f0e",
    nodeBorder: "#f97316",
    clusterBkg: "#1c1815",
    clusterBorder: "#4a3a2e",
    edgeLabelBackground: "#14110f",
    actorBkg: "#3b1f0e",
    actorBorder: "#f97316",
    actorTextColor: "#ece5de",
    signalColor: "#fb923c",
    signalTextColor: "#ece5de",
    noteBkgColor: "#2a2420",
    noteTextColor: "#ece5de",
    noteBorderColor: "#4a3a2e",
  },
} as const;

/** The mermaid library, imported and set up once per page; its diagram kinds load as they are needed. */
export function loadMermaid(): Promise<Mermaid> {
  mermaidPromise ??= import("mermaid").then((m) => {
    m.default.initialize(MERMAID_CONFIG as Parameters<Mermaid["initialize"]>[0]);
    return m.default;
  });
  return mermaidPromise;
}

let renderSeq = 0;

/** The sanitised SVG markup of a mermaid source. */
export async function renderMermaid(source: string, now: number): Promise<string> {
  const mermaid = await loadMermaid();
  const id = `st-mmd-${now.toString(36)}-${++renderSeq}`;
  try {
    const { svg } = await mermaid.render(id, source);
    return await sanitizeSvg(svg);
  } finally {
    document.getElementById(id)?.remove();
    document.getElementById("d" + id)?.remove();
  }
}

/** SVG markup made safe to insert: DOMPurify's SVG profile, no scripts or handlers. */
export async function sanitizeSvg(svg: string): Promise<string> {
  const { default: DOMPurify } = await import("dompurify");
  return DOMPurify.sanitize(svg, { USE_PROFILES: { svg: true, svgFilters: true }, ADD_TAGS: ["style"] });
}

export function downloadBlob(blob: Blob, name: string, schedule: (fn: () => void, ms: number) => unknown): void {
  const url = URL.createObjectURL(blob);
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  schedule(() => URL.revokeObjectURL(url), 5000);
}
