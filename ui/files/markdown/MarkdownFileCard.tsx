import { useReactFlow, type NodeProps } from "@xyflow/react";
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { useServices } from "../../app/servicesContext";
import { errorText } from "../../board/studio/helpers";
import { useFlash } from "../../board/studio/hooks";
import { StudioCardFrame } from "../../board/studio/StudioCardFrame";
import type { BoardState } from "../../board/boardStore";
import type { CanvasNode, Point, Size } from "../../board/types";
import { PdfButton } from "../pdf/PdfButton";
import { MarkdownView } from "./MarkdownView";
import { countWords, wordsLabel } from "./render";
import { anchorOf, folderOf, linkAction, resolveWikiTarget } from "./vault";

export interface MarkdownFileData extends Record<string, unknown> {
  path?: string;
  folder?: string;
}

/** The file card's title: the base name without ".md", else "Markdown". */
export function fileCardTitle(path: string | undefined): string {
  if (!path) return "Markdown";
  const base = path.split("/").filter(Boolean).pop() ?? "";
  return base.replace(/\.md$/i, "") || "Markdown";
}

export const STUDIO_FROM_CARD: Size = { width: 720, height: 520 };

/**
 * Where "Open in Studio" shows the file: a studio card that shows it, else one
 * on the same vault, else a new one beside the file card.
 */
export function studioForFile(
  state: Pick<BoardState, "ws" | "updateNodeData" | "addNode">,
  cardId: string,
  path: string,
  folder: string | undefined,
): string {
  const nodes: CanvasNode[] = state.ws()?.nodes ?? [];
  const studios = nodes.filter((n) => n.type === "markdown");
  const found =
    studios.find((n) => n.data.path === path) ?? (folder ? studios.find((n) => n.data.folder === folder) : undefined);
  if (found) {
    state.updateNodeData(found.id, { path, tab: "reading" });
    return found.id;
  }
  const card = nodes.find((n) => n.id === cardId);
  const at: Point | undefined = card ? { x: card.position.x + 40, y: card.position.y + 40 } : undefined;
  return state.addNode("markdown", { path, ...(folder ? { folder } : {}), tab: "reading" }, at, STUDIO_FROM_CARD);
}

export function MarkdownFileCard({ id, data, selected }: NodeProps & { data: MarkdownFileData }) {
  const { board, ipc, clock } = useServices();
  const rf = useReactFlow();
  const path = typeof data.path === "string" && data.path ? data.path : undefined;
  const folder = typeof data.folder === "string" && data.folder ? data.folder : undefined;
  const [textValue, setText] = useState("");
  const [error, setError] = useState("");
  const [flash, setFlash] = useFlash();
  const run = useRef(0);

  const reload = useCallback(async () => {
    if (!path) return;
    const mine = ++run.current;
    try {
      const t = await ipc.fs.readText(path);
      if (mine !== run.current) return;
      setText(t);
      setError("");
    } catch (err) {
      if (mine === run.current) setError(errorText(err));
    }
  }, [ipc, path]);
  useEffect(() => {
    void reload();
    return () => {
      run.current++;
    };
  }, [reload]);

  const words = useMemo(() => countWords(textValue), [textValue]);
  const title = fileCardTitle(path);

  // Links never navigate the window: web links go to the system's browser,
  // note links open in this card.
  const onClick = (e: MouseEvent<HTMLDivElement>) => {
    const a = anchorOf(e.target, e.currentTarget);
    if (!a || !path) return;
    e.preventDefault();
    const act = linkAction(a, folderOf(path));
    if (act.kind === "web") void ipc.openUrl(act.url).catch(() => {});
    else if (act.kind === "file") board.getState().updateNodeData(id, { path: act.path });
    else if (act.kind === "wiki")
      board.getState().updateNodeData(id, { path: resolveWikiTarget(act.target, [], folder ?? folderOf(path), path) });
  };

  const openInStudio = () => {
    if (!path) return;
    const studio = studioForFile(board.getState(), id, path, folder);
    clock.setTimeout(() => {
      const nodes = board.getState().ws()?.nodes ?? [];
      board.getState().onNodesChange(
        nodes
          .filter((n) => n.selected || n.id === studio)
          .map((n) => ({ type: "select" as const, id: n.id, selected: n.id === studio })),
      );
      void rf.fitView({ nodes: [{ id: studio }], duration: 400, padding: 0.2, maxZoom: 1.1 });
    }, 30);
  };

  return (
    <StudioCardFrame id={id} selected={selected} icon="📝" title={title} className="st-mdcard" minWidth={240} minHeight={180}>
      {flash && <div className="md-flash nodrag">{flash}</div>}
      <div className="md-scroll nodrag nowheel">
        {error ? <div className="st-error st-pad-sm">{error}</div> : <MarkdownView text={textValue} onClick={onClick} />}
      </div>
      <div className="md-card-foot nodrag">
        <span className="md-words st-grow">{wordsLabel(words)}</span>
        <button type="button" className="st-btn small" title="Reload from disk" onClick={() => void reload()}>
          ↻
        </button>
        <button type="button" className="st-btn small" onClick={openInStudio}>
          Open in Studio
        </button>
        <PdfButton text={textValue} name={title} onMessage={setFlash} />
      </div>
    </StudioCardFrame>
  );
}
