// A file pinned to the board: a read-only, highlighted view that follows
// every save of that file in the code explorer.

import type { NodeProps } from "@xyflow/react";
import { useCallback, useEffect, useState } from "react";
import { useServices } from "../../app/servicesContext";
import { StudioCardFrame } from "../../board/studio/StudioCardFrame";
import { baseName, errorText } from "../../board/studio/helpers";
import type { NodeData } from "../../board/types";
import { IconOf } from "./CodeExplorer";
import { CodeViewer } from "./CodeViewer";
import { CARD_CHAR_LIMIT, loadedText } from "./codeText";
import { BINARY_NOTE, FILE_SAVED_EVENT } from "./explorerStore";
import { fileIcon, isBinaryPath, languageBadge, lineCount, sizeText, utf8Length } from "./language";
import { openInCodeExplorer } from "./placement";
import "./code.css";

export function CodeFileCard({ id, data, selected }: NodeProps & { data: NodeData }) {
  const { board, ipc } = useServices();
  const path = typeof data.path === "string" ? data.path : "";
  const [text, setText] = useState<string | null>(null);
  const [error, setError] = useState("");
  const binary = path !== "" && isBinaryPath(path);

  const load = useCallback(async () => {
    if (!path || binary) return;
    setError("");
    try {
      setText(loadedText(await ipc.fs.readText(path), null, CARD_CHAR_LIMIT).text);
    } catch (err) {
      setError(errorText(err));
    }
  }, [ipc, path, binary]);

  useEffect(() => {
    void load();
  }, [load]);

  useEffect(() => {
    const onSaved = (e: Event) => {
      if ((e as CustomEvent<{ path?: string }>).detail?.path === path) void load();
    };
    window.addEventListener(FILE_SAVED_EVENT, onSaved);
    return () => window.removeEventListener(FILE_SAVED_EVENT, onSaved);
  }, [path, load]);

  const title = (
    <span className="cf-title">
      <IconOf icon={fileIcon(path)} />
      <span>{path ? baseName(path) : "File"}</span>
      <span className="cx-badge">{languageBadge(path)}</span>
    </span>
  );
  const actions = (
    <>
      <button type="button" className="st-btn" title="Reload from disk" onClick={() => void load()}>
        ↻
      </button>
      <button
        type="button"
        className="st-btn"
        title="Open in code studio"
        onClick={() => openInCodeExplorer(board, path, id)}
      >
        Studio
      </button>
    </>
  );
  return (
    <StudioCardFrame
      id={id}
      selected={selected}
      icon="⌨"
      title={title}
      actions={actions}
      className="cf"
      minWidth={260}
      minHeight={160}
    >
      {error && <div className="st-error st-pad-sm">{error}</div>}
      {binary ? (
        <div className="cx-empty">{BINARY_NOTE}</div>
      ) : text === null ? (
        !error && <div className="cx-empty">Loading…</div>
      ) : (
        <CodeViewer path={path} text={text} editable={false} />
      )}
      <div className="cf-foot">
        <span className="cf-path" title={path}>
          {path}
        </span>
        {text !== null && (
          <span>
            {lineCount(text)} lines · {sizeText(utf8Length(text))}
          </span>
        )}
      </div>
    </StudioCardFrame>
  );
}
