// The "Documents" drawer panel: the user's CLI explores the active folder and
// writes a Markdown document, streamed onto a paper page while it is written.

import { useEffect, useMemo, useState } from "react";
import { useStore } from "zustand";
import { useServices } from "../../app/servicesContext";
import type { PanelProps } from "../../board/features/types";
import { errorText, fileSlug } from "../../board/studio/helpers";
import { useActiveCwd, useFlash } from "../../board/studio/hooks";
import { MarkdownView } from "../../files/markdown/MarkdownView";
import { countWords, readingMinutes, renderMarkdown } from "../../files/markdown/render";
import { loadHighlighter } from "../../files/highlight";
import { exportDepsOf, exportPdf, insertPageBreaks } from "../../files/pdf/pdf";
import { createDocumentStudioStore, type DocumentStudioStore } from "./studioStore";
import {
  cliName,
  customDocId,
  docPaths,
  DOC_CLIS,
  DOCUMENT_TEMPLATES,
  durationText,
  EFFORTS,
  firstHeading,
  lastDurations,
} from "./templates";
import "./documents.css";

/** Generates (or, when already generated, opens) the template or custom document `id`. */
function regenerate(store: DocumentStudioStore, id: string): void {
  const s = store.getState();
  const tpl = DOCUMENT_TEMPLATES.find((t) => t.id === id);
  if (tpl) {
    void s.generate({ templateId: tpl.id, task: tpl.prompt, title: tpl.title });
    return;
  }
  const meta = s.metas[id];
  if (!meta?.prompt) return;
  void s.generate({ templateId: id, task: meta.prompt, title: meta.title || meta.prompt.slice(0, 60), prompt: meta.prompt });
}

export function DocumentStudio({ onClose }: PanelProps) {
  const { ipc, clock, newId, addStudioNode } = useServices();
  const store = useMemo(() => createDocumentStudioStore({ ipc, clock, newId }), [ipc, clock, newId]);
  const s = useStore(store);
  const folder = useActiveCwd();
  const [flash, setFlash] = useFlash();
  const [request, setRequest] = useState("");
  const [view, setView] = useState<"reading" | "source">("reading");
  const [exporting, setExporting] = useState(false);
  const [, tick] = useState(0);

  useEffect(() => {
    void store.getState().init();
    return () => store.getState().dispose();
  }, [store]);
  useEffect(() => {
    void store.getState().setFolder(folder);
  }, [store, folder]);
  useEffect(() => {
    if (!s.running) return;
    let live = true;
    const again = () => {
      if (!live) return;
      tick((n) => n + 1);
      clock.setTimeout(again, 500);
    };
    clock.setTimeout(again, 500);
    return () => {
      live = false;
    };
  }, [s.running, clock]);

  const running = s.running;
  const meta = s.selected ? s.metas[s.selected] : undefined;
  const words = useMemo(() => countWords(s.shown), [s.shown]);
  const durations = useMemo(() => lastDurations(Object.values(s.metas)), [s.metas]);
  const customs = Object.values(s.metas)
    .filter((m) => !DOCUMENT_TEMPLATES.some((t) => t.id === m.templateId))
    .sort((a, b) => b.generatedAt - a.generatedAt);
  const selectedTemplate = DOCUMENT_TEMPLATES.find((t) => t.id === s.selected);
  const docTitle = (firstHeading(s.shown) || meta?.title || selectedTemplate?.title || "document").trim();
  const clis = DOC_CLIS.filter((c) => s.installed[c.id] !== false || c.id === s.cli);

  const submitRequest = () => {
    const text = request.trim();
    if (!text) return;
    void s.generate({ templateId: customDocId(text), task: text, title: text.slice(0, 60), prompt: text });
    setRequest("");
  };
  const pickTemplate = (id: string) => {
    setView("reading");
    if (s.metas[id]) void s.open(id);
    else regenerate(store, id);
  };
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(s.shown);
      setFlash("Copied markdown");
    } catch (err) {
      setFlash(`Copy failed: ${errorText(err)}`);
    }
  };
  const exportDoc = async () => {
    setExporting(true);
    try {
      await loadHighlighter();
      const html = renderMarkdown(insertPageBreaks(s.shown), { wikiLinks: false });
      const path = await exportPdf(html, fileSlug(docTitle), exportDepsOf(ipc));
      if (path) setFlash(`Saved ${path}`);
    } catch (err) {
      setFlash(`PDF export failed: ${errorText(err)}`);
    } finally {
      setExporting(false);
    }
  };
  const addToBoard = () => {
    if (!meta || !s.selected) return;
    addStudioNode("doc-card", { path: docPaths(s.folder, s.selected).md, title: docTitle, cli: meta.cli || s.cli });
    setFlash("Added to board");
  };

  let status: string;
  if (running) {
    const detail = s.tool ? `↳ ${s.tool}` : words > 0 ? `${words} words` : "exploring the repo…";
    status = `Writing with ${cliName(running.cli)} · ${durationText(clock.now() - running.startedAt)} ${detail}`;
  } else status = "";

  return (
    <div className="doc-studio" data-testid="document-studio">
      <div className="panel-head">
        <div>
          <div className="panel-title">📄 Documents</div>
          <div className="doc-sub">Generate a PDF from your repo with your CLI</div>
        </div>
        <button type="button" className="icon-btn" title="Close" onClick={onClose}>
          ×
        </button>
      </div>
      {flash && <div className="st-flash">{flash}</div>}
      <div className="doc-layout">
        <div className="doc-side">
          <div className="doc-label">CLI</div>
          <div className="doc-row">
            {clis.map((c) => {
              const missing = s.installed[c.id] === false;
              return (
                <button
                  key={c.id}
                  type="button"
                  className={`st-btn small${s.cli === c.id ? " primary" : ""}`}
                  title={missing ? `${c.id} is not installed` : `Generate with ${c.name}`}
                  disabled={missing || !!running}
                  onClick={() => s.chooseCli(c.id)}
                >
                  {c.name}
                </button>
              );
            })}
          </div>
          <div className="doc-label">Effort</div>
          <div className="doc-row">
            {EFFORTS.map((e) => (
              <button
                key={e.id}
                type="button"
                className={`st-btn small doc-effort${s.effort === e.id ? " primary" : ""}`}
                disabled={!!running}
                onClick={() => s.chooseEffort(e.id)}
              >
                <span>{e.label}</span>
                <span className="doc-dim">{durations[e.id] !== undefined ? durationText(durations[e.id]!) : "—"}</span>
              </button>
            ))}
          </div>
          <div className="doc-label">Templates</div>
          {DOCUMENT_TEMPLATES.map((t) => {
            const done = !!s.metas[t.id];
            return (
              <button
                key={t.id}
                type="button"
                className={`doc-item${s.selected === t.id ? " active" : ""}`}
                data-template={t.id}
                title={done ? "Open (generated) — use Regenerate to refresh" : "Generate"}
                disabled={!!running && running.templateId !== t.id}
                onClick={() => pickTemplate(t.id)}
              >
                <span className="doc-icon">{t.icon}</span>
                <span className="doc-item-text">
                  <span className="doc-item-title">{t.title}</span>
                  <span className="doc-dim">{t.subtitle}</span>
                </span>
                {done && <span className="doc-check">✓</span>}
              </button>
            );
          })}
          {customs.length > 0 && (
            <>
              <div className="doc-label">Your documents</div>
              {customs.map((m) => (
                <button
                  key={m.templateId}
                  type="button"
                  className={`doc-item${s.selected === m.templateId ? " active" : ""}`}
                  disabled={!!running}
                  onClick={() => {
                    setView("reading");
                    void s.open(m.templateId);
                  }}
                >
                  <span className="doc-icon">✦</span>
                  <span className="doc-item-text">
                    <span className="doc-item-title">{m.title || m.templateId}</span>
                    <span className="doc-dim">
                      {m.words} words · {cliName(m.cli)}
                    </span>
                  </span>
                  <span className="doc-check">✓</span>
                </button>
              ))}
            </>
          )}
          <div className="doc-label">Ask for anything</div>
          <textarea
            className="doc-request"
            rows={3}
            placeholder="e.g. A migration guide from v1 to v2, an explanation of the auth flow…"
            value={request}
            disabled={!!running}
            onChange={(e) => setRequest(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && (e.metaKey || e.ctrlKey)) {
                e.preventDefault();
                submitRequest();
              }
            }}
          />
          <button type="button" className="st-btn primary doc-full" disabled={!!running || request.trim() === ""} onClick={submitRequest}>
            Generate
          </button>
        </div>
        <div className="doc-main">
          <div className="doc-bar">
            {running ? (
              <>
                <span className="doc-pill" data-testid="doc-status">
                  {status}
                </span>
                <button type="button" className="st-btn small" onClick={() => void s.stop()}>
                  ■ Stop
                </button>
              </>
            ) : s.shown ? (
              <>
                <span className="doc-dim st-grow">
                  {words} words · ~{readingMinutes(words)} min read
                </span>
                <button type="button" className={`st-btn small${view === "reading" ? " primary" : ""}`} onClick={() => setView("reading")}>
                  Reading
                </button>
                <button type="button" className={`st-btn small${view === "source" ? " primary" : ""}`} onClick={() => setView("source")}>
                  Source
                </button>
                <button type="button" className="st-btn small" title="Copy markdown" onClick={() => void copy()}>
                  Copy
                </button>
                <button
                  type="button"
                  className="st-btn small"
                  title={`Regenerate with ${cliName(s.cli)} · ${s.effort}`}
                  disabled={!s.selected}
                  onClick={() => regenerate(store, s.selected)}
                >
                  ↻ Regenerate
                </button>
                <button
                  type="button"
                  className="st-btn small"
                  title="Add a document card to the board"
                  disabled={!s.selected || !meta}
                  onClick={addToBoard}
                >
                  + Add to board
                </button>
                <button type="button" className="st-btn small" disabled={exporting} onClick={() => void exportDoc()}>
                  {exporting ? "Exporting…" : "Export PDF"}
                </button>
              </>
            ) : (
              <span className="doc-dim">{s.selected ? "Not generated yet" : "Pick a template"}</span>
            )}
          </div>
          {s.error && (
            <div className="st-error doc-error" data-testid="doc-error">
              {s.error}
            </div>
          )}
          <div className="doc-stage">
            {!s.shown && !running ? (
              <div className="doc-empty">
                <div className="doc-big">📄</div>
                {s.selected && !meta ? (
                  <>
                    <div>This document hasn't been generated yet.</div>
                    <button type="button" className="st-btn primary" onClick={() => regenerate(store, s.selected)}>
                      Generate with {cliName(s.cli)}
                    </button>
                  </>
                ) : (
                  <div>
                    Choose a template or ask for anything. Your CLI reads the repo at {s.folder || "the workspace folder"} and
                    writes the document here.
                  </div>
                )}
              </div>
            ) : view === "source" && !running ? (
              <pre className="doc-source">{s.shown}</pre>
            ) : (
              <div className={`doc-paper-wrap${running ? " streaming" : ""}`} data-testid="doc-page">
                {s.shown ? (
                  <MarkdownView text={insertPageBreaks(s.shown)} wikiLinks={false} className="st-md st-paper doc-paper" />
                ) : (
                  <div className="st-paper doc-paper doc-dim">…</div>
                )}
              </div>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
