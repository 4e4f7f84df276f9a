import { describe, expect, it } from "vitest";
import {
  askRequest,
  diagramBaseName,
  diagramSavePath,
  INK_SYSTEM_PROMPT,
  MERMAID_CONFIG,
  mermaidSourceOf,
  modeOf,
  sanitizeSvg,
  type DiagramData,
  type DiagramMode,
} from "./diagram";

describe("diagram data", () => {
  it.each([
    [{ source: "graph TD; a-->b" }, "mermaid"],
    [{}, "ink"],
    [{ source: "", mode: undefined }, "ink"],
    [{ source: "x", mode: "ink" as const }, "ink"],
  ])("mode of %j is %s", (data, mode) => expect(modeOf(data)).toBe(mode));

  const emptyScene = (title: string) => ({ title, groups: [], shapes: [], edges: [] });
  it.each<[DiagramMode, DiagramData, string]>([
    ["ink", { scene: emptyScene("Auth Flow!"), prompt: "p" }, "auth-flow"],
    ["mermaid", { scene: emptyScene("Auth"), prompt: "How login works" }, "how-login-works"],
    ["ink", {}, "diagram"],
    ["mermaid", { prompt: "x".repeat(60) }, "x".repeat(48)],
  ])("file base name in %s mode", (mode, data, name) => expect(diagramBaseName(mode, data)).toBe(name));
});

describe("save paths", () => {
  it.each([
    ["/home/ada/project", "a.svg", { path: "/home/ada/project/diagrams/a.svg" }],
    ["/home/ada/project/", "a.mmd", { path: "/home/ada/project/diagrams/a.mmd" }],
    ["", "a.svg", { error: "no workspace folder" }],
    ["  ", "a.svg", { error: "no workspace folder" }],
  ])("folder %j, file %j", (folder, file, want) => expect(diagramSavePath(folder, file)).toEqual(want));
});

describe("requests", () => {
  it("ink without the repo: the system text apart, JSON on, the default engine", () => {
    expect(askRequest("ink", "login flow", false, "/w")).toEqual({
      prompt: "Request: login flow\nReturn the JSON scene object.",
      engine: "default",
      system: INK_SYSTEM_PROMPT,
      json: true,
    });
    expect(INK_SYSTEM_PROMPT.split("\n")).toHaveLength(7);
  });

  it("with the repo: everything as the prompt to the claude CLI in the workspace folder", () => {
    const r = askRequest("ink", "login flow", true, "/w");
    expect(r.engine).toBe("claude");
    expect(r.cwd).toBe("/w");
    expect(r.system).toBeUndefined();
    expect(r.prompt).toMatch(/^You draw architecture[\s\S]*use real module \/ file names in `sub`\.\n\nRequest: login flow$/);
    expect(askRequest("mermaid", "x", true, "").cwd).toBeUndefined();
  });

  it("mermaid without the repo: the description alone", () => {
    const r = askRequest("mermaid", "the build", false, "/w");
    expect(r).toMatchObject({ prompt: "the build", engine: "default", json: false });
    expect(r.system!.split("\n")[0]).toBe("You generate Mermaid diagrams.");
  });

  it.each([
    ["Sure!\n```Mermaid\ngraph TD\n  a-->b\n```\nmore", "graph TD\n  a-->b"],
    ["```js\nx\n```\n```mermaid\nsequenceDiagram\n```", "sequenceDiagram"],
    ["```\nflowchart LR\n```", "flowchart LR"],
    ["  graph TD; a-->b  ", "graph TD; a-->b"],
  ])("mermaid source of %j", (answer, source) => expect(mermaidSourceOf(answer)).toBe(source));
});

describe("the answer is data", () => {
  it("mermaid keeps its strict security level and needs no HTML labels", () => {
    expect(MERMAID_CONFIG.securityLevel).toBe("strict");
    expect(MERMAID_CONFIG.htmlLabels).toBe(false);
    expect(MERMAID_CONFIG.flowchart.htmlLabels).toBe(false);
  });

  it("rendered SVG loses scripts, handlers and foreign HTML before it is inserted", async () => {
    const out = await sanitizeSvg(
      '<svg xmlns="http://www.w3.org/2000/svg" onload="alert(1)"><style>.a{fill:red}</style><script>alert(2)</script>' +
        '<foreignObject><div onclick="x">hi</div></foreignObject><a href="javascript:alert(3)"><text class="a">Node A</text></a></svg>',
    );
    expect(out).toContain("Node A");
    expect(out).toContain("<style>");
    expect(out).not.toMatch(/onload|onclick|<script|javascript:|foreignObject/i);
  });
});
