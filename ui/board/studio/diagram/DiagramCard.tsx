import type { NodeProps } from "@xyflow/react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useServices } from "../../../app/servicesContext";
import { ErrorBanner } from "../ErrorBanner";
import { errorText, friendlyError } from "../helpers";
import { useActiveCwd, useFlash } from "../hooks";
import { StudioCardFrame } from "../StudioCardFrame";
import {
  askRequest,
  diagramBaseName,
  diagramSavePath,
  downloadBlob,
  mermaidSourceOf,
  modeOf,
  renderMermaid,
  type DiagramData,
  type DiagramMode,
} from "./diagram";
import { excalidrawJson, inkSvgExport, inkToPng, mermaidSvgToPng } from "./ink";
import { InkSceneView } from "./InkSceneView";
import { parseInkScene, type InkScene } from "./scene";
import "./diagram.css";

interface ExportItem {
  label: string;
  run: () => unknown;
}

function ExportMenu({ items, disabled }: { items: ExportItem[]; disabled?: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="dg-export" onMouseLeave={() => setOpen(false)}>
      <button type="button" className="st-btn small" disabled={disabled} onClick={() => setOpen((o) => !o)}>
        Export ▾
      </button>
      {open && (
        <div className="dg-menu" role="menu">
          {items.map((it) => (
            <button
              key={it.label}
              type="button"
              role="menuitem"
              className="dg-menu-item"
              onClick={() => {
                setOpen(false);
                void it.run();
              }}
            >
              {it.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export function DiagramCard({ id, data, selected }: NodeProps & { data: DiagramData }) {
  const { board, ipc, clock } = useServices();
  const cwd = useActiveCwd();
  const mode = modeOf(data);
  const scene = data.scene;
  const source = data.source ?? "";
  const readRepo = !!data.readRepo;
  const update = useCallback((patch: Partial<DiagramData>) => board.getState().updateNodeData(id, patch), [board, id]);

  const [prompt, setPrompt] = useState(data.prompt ?? "");
  const [editing, setEditing] = useState(false);
  const [editorText, setEditorText] = useState("");
  const [svg, setSvg] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [animKey, setAnimKey] = useState(0);
  const [flash, setFlash] = useFlash();
  const generation = useRef(0);
  const renders = useRef(0);
  const inkSvg = useRef<SVGSVGElement | null>(null);
  const onSvg = useCallback((el: SVGSVGElement | null) => {
    inkSvg.current = el;
  }, []);

  const sceneJson = scene ? JSON.stringify(scene, null, 2) : "";
  const storedText = mode === "ink" ? sceneJson : source;
  useEffect(() => setEditorText(storedText), [storedText]);

  useEffect(() => {
    if (mode !== "mermaid" || !source.trim()) {
      setSvg("");
      return;
    }
    const mine = ++renders.current;
    renderMermaid(source, clock.now()).then(
      (out) => {
        if (mine !== renders.current) return;
        setSvg(out);
        setError("");
      },
      (e) => {
        if (mine === renders.current) setError(errorText(e));
      },
    );
  }, [mode, source, clock]);

  const generate = async () => {
    const description = prompt.trim();
    if (!description) return;
    const mine = ++generation.current;
    setBusy(true);
    setError("");
    update({ prompt: description });
    const req = askRequest(mode, description, readRepo, cwd);
    try {
      const answer = await ipc.llm.ask(req.prompt, {
        cwd: req.cwd ?? null,
        model: null,
        engine: req.engine,
        system: req.system ?? null,
        json: req.json,
      });
      if (mine !== generation.current) return;
      if (mode === "ink") {
        const next = parseInkScene(answer);
        if (next.shapes.length === 0) throw new Error("The model returned an empty diagram.");
        update({ scene: next });
        setAnimKey((k) => k + 1);
      } else {
        update({ source: mermaidSourceOf(answer) });
      }
      setEditing(false);
    } catch (e) {
      if (mine === generation.current) setError(friendlyError(e));
    } finally {
      if (mine === generation.current) setBusy(false);
    }
  };

  const cancel = () => {
    generation.current++;
    setBusy(false);
    setFlash("Cancelled");
  };

  const baseName = diagramBaseName(mode, data);
  const save = async (ext: string, content: string) => {
    if (!content) return;
    const target = diagramSavePath(cwd, baseName + ext);
    if ("error" in target) {
      setFlash("Save failed: " + target.error);
      return;
    }
    try {
      await ipc.fs.writeText(target.path, content);
      setFlash("Saved " + target.path);
    } catch (e) {
      setFlash("Save failed: " + errorText(e));
    }
  };
  const copy = async (text: string) => {
    try {
      await navigator.clipboard.writeText(text);
      setFlash("SVG copied");
    } catch (e) {
      setFlash("Copy failed: " + errorText(e));
    }
  };
  const png = async (make: () => Promise<Blob>) => {
    try {
      downloadBlob(await make(), baseName + ".png", (fn, ms) => clock.setTimeout(fn, ms));
      setFlash("PNG downloaded");
    } catch (e) {
      setFlash("PNG failed: " + errorText(e));
    }
  };
  const drawn = () => (editing ? null : inkSvg.current);

  const inkItems: ExportItem[] = [
    { label: "Download PNG", run: () => drawn() && png(() => inkToPng(drawn()!, 2)) },
    {
      label: "Download .excalidraw",
      run: () =>
        scene &&
        downloadBlob(new Blob([excalidrawJson(scene)], { type: "application/json" }), baseName + ".excalidraw", (fn, ms) =>
          clock.setTimeout(fn, ms),
        ),
    },
    { label: "Save .excalidraw → diagrams/", run: () => scene && save(".excalidraw", excalidrawJson(scene)) },
    { label: "Save SVG → diagrams/", run: async () => drawn() && save(".svg", (await inkSvgExport(drawn()!)).svg) },
    { label: "Copy SVG", run: async () => drawn() && copy((await inkSvgExport(drawn()!)).svg) },
  ];
  const mermaidItems: ExportItem[] = [
    { label: "Copy SVG", run: () => copy(svg) },
    { label: "Save SVG → diagrams/", run: () => save(".svg", svg) },
    { label: "Save .mmd → diagrams/", run: () => save(".mmd", source) },
    { label: "Download PNG", run: () => png(() => mermaidSvgToPng(svg)) },
  ];

  const hasResult = mode === "ink" ? !!scene : !!source;
  const tabs = (
    <div className="dg-tabs" title="Diagram style">
      {(["ink", "mermaid"] as DiagramMode[]).map((m) => (
        <button
          key={m}
          type="button"
          className={`dg-tab${m === mode ? " on" : ""}`}
          disabled={busy}
          onClick={() => update({ mode: m })}
        >
          {m === "ink" ? "Ink" : "Mermaid"}
        </button>
      ))}
    </div>
  );
  const toggleEditor = (
    <button type="button" className="st-btn small" onClick={() => setEditing((e) => !e)}>
      {editing ? "View" : mode === "ink" ? "JSON" : "Edit source"}
    </button>
  );
  const actions =
    mode === "ink" ? (
      <>
        {tabs}
        {scene && (
          <>
            <button type="button" className="st-btn small" title="Replay the drawing" onClick={() => setAnimKey((k) => k + 1)}>
              ↺ Redraw
            </button>
            {toggleEditor}
            <ExportMenu items={inkItems} />
          </>
        )}
      </>
    ) : (
      <>
        {tabs}
        {source && (
          <>
            {toggleEditor}
            <ExportMenu items={mermaidItems} disabled={!svg} />
          </>
        )}
      </>
    );

  const promptRow = (
    <div className={`dg-prompt nodrag${!scene || busy || editing || error ? " pinned" : ""}`}>
      <input
        className="dg-input"
        value={prompt}
        disabled={busy}
        placeholder={
          mode === "ink" ? "Describe a sketch… e.g. how a request flows through this repo" : "Describe a diagram… e.g. architecture of this repo"
        }
        onChange={(e) => setPrompt(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") void generate();
        }}
      />
      <label
        className="dg-check"
        title="Off: fast default AI engine, prompt only. On: your Claude CLI reads the repository (slower, uses Claude quota)."
      >
        <input type="checkbox" checked={readRepo} disabled={busy} onChange={(e) => update({ readRepo: e.target.checked })} />
        Read repo (Claude CLI)
      </label>
      <button type="button" className="st-btn primary" disabled={busy || !prompt.trim()} onClick={() => void generate()}>
        {busy ? "Thinking…" : hasResult ? "Regenerate" : "Generate"}
      </button>
    </div>
  );

  const editor = (
    <div className="dg-editor nodrag nowheel">
      <textarea className="dg-editor-text" value={editorText} spellCheck={false} onChange={(e) => setEditorText(e.target.value)} />
      <div className="dg-editor-row">
        <button type="button" className="st-btn small" onClick={() => setEditorText(storedText)}>
          Revert
        </button>
        <button
          type="button"
          className="st-btn small primary"
          onClick={() => {
            if (mode === "mermaid") {
              update({ source: editorText });
              return;
            }
            try {
              update({ scene: parseInkScene(editorText) });
              setError("");
              setEditing(false);
            } catch (e) {
              setError(errorText(e));
            }
          }}
        >
          Apply
        </button>
      </div>
    </div>
  );

  const flashLine = flash ? <div className="dg-flash">{flash}</div> : null;

  if (mode === "ink") {
    const title = scene?.title || (data.prompt ?? "").slice(0, 48) || "Ink diagram";
    return (
      <StudioCardFrame id={id} selected={selected} icon="✎" title={title} className="ink-node" minWidth={320} minHeight={220} actions={actions}>
        {promptRow}
        <div className="dg-ink-error">
          <ErrorBanner message={error} />
        </div>
        {editing && scene ? (
          editor
        ) : scene ? (
          <InkSceneView scene={scene} animKey={animKey} onChange={(next: InkScene) => update({ scene: next })} onSvg={onSvg} />
        ) : (
          !busy && <div className="dg-empty">Describe something to sketch above ✎</div>
        )}
        {busy && (
          <div className={`dg-pill${scene ? " top" : ""}`}>
            <span>{readRepo ? "Claude is drawing" : "Drawing"}</span>
            <span className="dg-pen">✎</span>
            <button type="button" className="dg-cancel nodrag" title="Cancel" onClick={cancel}>
              ×
            </button>
          </div>
        )}
        {flashLine}
      </StudioCardFrame>
    );
  }
  const title = (data.prompt ?? "").slice(0, 48) || "Diagram";
  return (
    <StudioCardFrame id={id} selected={selected} icon="◇" title={title} className="dg-node" minWidth={340} minHeight={240} actions={actions}>
      {promptRow}
      <ErrorBanner message={error} />
      {editing ? (
        editor
      ) : svg ? (
        // Sanitised with DOMPurify's SVG profile after mermaid's strict render.
        <div className="st-diagram nowheel" dangerouslySetInnerHTML={{ __html: svg }} />
      ) : (
        <div className="dg-empty">
          {busy ? (readRepo ? "Claude is reading the repo…" : "Generating diagram…") : "No diagram yet. Describe one above."}
        </div>
      )}
      {flashLine}
    </StudioCardFrame>
  );
}
