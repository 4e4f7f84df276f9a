// The document card: a saved document on the board, rendered on paper, read
// from its file when shown and on reload (it never writes the file).

import type { NodeProps } from "@xyflow/react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useServices } from "../../app/servicesContext";
import { errorText } from "../../board/studio/helpers";
import { useFlash } from "../../board/studio/hooks";
import { StudioCardFrame } from "../../board/studio/StudioCardFrame";
import { MarkdownView } from "../../files/markdown/MarkdownView";
import { countWords, readingMinutes } from "../../files/markdown/render";
import { PdfButton } from "../../files/pdf/PdfButton";
import { insertPageBreaks } from "../../files/pdf/pdf";
import { cliName, firstHeading } from "./templates";
import "./documents.css";

export interface DocCardData extends Record<string, unknown> {
  path?: string;
  title?: string;
  cli?: string;
}

/** Keeps a file's text loaded; a failed read keeps the text loaded before. */
export function useFileText(path: string): { text: string; err: string; reload(): void } {
  const { ipc } = useServices();
  const [text, setText] = useState("");
  const [err, setErr] = useState("");
  const [count, setCount] = useState(0);
  const run = useRef(0);
  useEffect(() => {
    if (!path) return;
    const mine = ++run.current;
    ipc.fs.readText(path).then(
      (t) => {
        if (mine !== run.current) return;
        setText(t);
        setErr("");
      },
      (e: unknown) => {
        if (mine === run.current) setErr(errorText(e));
      },
    );
    return () => {
      run.current++;
    };
  }, [ipc, path, count]);
  const reload = useCallback(() => setCount((n) => n + 1), []);
  return { text, err, reload };
}

export function DocCard({ id, data, selected }: NodeProps & { data: DocCardData }) {
  const path = typeof data.path === "string" ? data.path : "";
  const { text, err, reload } = useFileText(path);
  const [flash, setFlash] = useFlash();
  const words = useMemo(() => countWords(text), [text]);
  const title = (firstHeading(text) || (typeof data.title === "string" ? data.title : "") || "Document").trim();
  const cli = typeof data.cli === "string" && data.cli ? data.cli : "claude";
  const head = (
    <span className="doc-card-title" title={title}>
      <span className="doc-kicker">Document · {cliName(cli)}</span> {title}
    </span>
  );
  return (
    <StudioCardFrame id={id} selected={selected} icon="📄" title={head} className="st-doccard" minWidth={280} minHeight={240}>
      {flash && <div className="st-flash nodrag">{flash}</div>}
      <div className="doc-card-body nodrag nowheel" data-testid="doc-card-body">
        {err ? (
          <div className="st-error st-pad-sm">{err}</div>
        ) : (
          <MarkdownView text={insertPageBreaks(text)} wikiLinks={false} className="st-md st-paper" />
        )}
      </div>
      <div className="md-card-foot nodrag">
        <span className="md-words st-grow">
          {words} words · ~{readingMinutes(words)} min
        </span>
        <button type="button" className="st-btn small" title="Reload from disk" onClick={reload}>
          ↻
        </button>
        <PdfButton text={text} name={title} onMessage={setFlash} />
      </div>
    </StudioCardFrame>
  );
}
