import type { NodeProps } from "@xyflow/react";
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { useStore } from "zustand";
import { useServices } from "../../app/servicesContext";
import { errorText } from "../../board/studio/helpers";
import { useFlash } from "../../board/studio/hooks";
import { StudioCardFrame } from "../../board/studio/StudioCardFrame";
import { baseName } from "../../board/studio/helpers";
import { highlightIfLoaded } from "../highlight";
import { exportDepsOf, exportPdf, insertPageBreaks } from "../pdf/pdf";
import { buildLinkGraph, type Link } from "./linkGraph";
import { LinkGraphView } from "./LinkGraphView";
import { MarkdownView, useHighlighterReady } from "./MarkdownView";
import { onBeforeClose } from "../../app/closing";
import { createNoteEditor, isEdited } from "./noteEditor";
import { countWords, noteName, renderMarkdown, wordsLabel } from "./render";
import {
  anchorOf,
  breadcrumbs,
  buildVaultTree,
  filterNotes,
  folderOf,
  foldersOnTheWay,
  linkAction,
  resolveWikiTarget,
  VAULT_CAP,
  VAULT_EXTENSIONS,
  type VaultTree,
} from "./vault";

export type StudioTab = "reading" | "source" | "edit" | "graph";

export interface MarkdownStudioData extends Record<string, unknown> {
  folder?: string;
  path?: string;
  tab?: string;
}

/** The stored tab; "preview" and anything unknown read as "reading". */
export function studioTab(value: unknown): StudioTab {
  return value === "source" || value === "edit" || value === "graph" ? value : "reading";
}

const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);

export function MarkdownStudio({ id, data, selected, width }: NodeProps & { data: MarkdownStudioData }) {
  const { board, ipc, clock, addStudioNode } = useServices();
  const folder = text(data.folder);
  const path = text(data.path);
  const tab = studioTab(data.tab);
  const [flash, setFlash] = useFlash();
  const flashRef = useRef(setFlash);
  flashRef.current = setFlash;

  const [files, setFiles] = useState<string[]>([]);
  const [truncated, setTruncated] = useState(false);
  const filesRef = useRef(files);
  filesRef.current = files;
  const listRun = useRef(0);
  const loadList = useCallback(
    async (root: string) => {
      const run = ++listRun.current;
      try {
        const list = await ipc.fs.listFiles(root, VAULT_EXTENSIONS, VAULT_CAP);
        if (run !== listRun.current) return;
        setFiles(list.files);
        setTruncated(list.truncated);
      } catch (err) {
        if (run === listRun.current) flashRef.current(errorText(err));
      }
    },
    [ipc],
  );
  const folderRef = useRef(folder);
  folderRef.current = folder;

  const [editor] = useState(() =>
    createNoteEditor({
      fs: ipc.fs,
      clock,
      flash: (m) => flashRef.current(m),
      written: (p) => {
        const root = folderRef.current;
        if (root && p.startsWith(`${root.replace(/\/+$/, "")}/`) && !filesRef.current.includes(p)) void loadList(root);
      },
    }),
  );
  const note = useStore(editor);
  useEffect(() => {
    editor.getState().attach();
    return () => editor.getState().dispose();
  }, [editor]);
  // A note typed just before the window closes is written first.
  useEffect(() => onBeforeClose(() => editor.getState().saveNow()), [editor]);
  useEffect(() => {
    editor.getState().open(path ?? null);
  }, [editor, path]);

  useEffect(() => {
    if (!folder) {
      listRun.current++;
      setFiles([]);
      setTruncated(false);
      return;
    }
    void loadList(folder);
  }, [folder, loadList]);

  const [search, setSearch] = useState("");
  const [openDirs, setOpenDirs] = useState<ReadonlySet<string>>(() => new Set());
  useEffect(() => {
    if (!folder || !path) return;
    const way = foldersOnTheWay(folder, path);
    if (way.length === 0) return;
    setOpenDirs((prev) => (way.every((d) => prev.has(d)) ? prev : new Set([...prev, ...way])));
  }, [folder, path]);

  const update = (patch: MarkdownStudioData) => board.getState().updateNodeData(id, patch);
  const openNote = (p: string) => update(tab === "graph" ? { path: p, tab: "reading" } : { path: p });
  const resolveWiki = useCallback(
    (target: string) => resolveWikiTarget(target, filesRef.current, folderRef.current ?? "", path ?? ""),
    [path],
  );

  // The link graph, rebuilt while its tab is shown.
  const [links, setLinks] = useState<Link[]>([]);
  const [scanning, setScanning] = useState(false);
  const graphShown = tab === "graph" && !!folder;
  useEffect(() => {
    if (!graphShown || files.length === 0) {
      setLinks([]);
      return;
    }
    let cancelled = false;
    setScanning(true);
    void buildLinkGraph(files, {
      readText: (p) => ipc.fs.readText(p),
      resolveWiki: (t) => resolveWikiTarget(t, files, folder ?? "", ""),
      cancelled: () => cancelled,
    }).then((found) => {
      if (cancelled) return;
      setLinks(found);
      setScanning(false);
    });
    return () => {
      cancelled = true;
      setScanning(false);
    };
  }, [graphShown, files, folder, ipc]);

  const ready = useHighlighterReady();
  const words = useMemo(() => countWords(note.text), [note.text]);
  const sourceHtml = useMemo(
    () => (tab === "source" ? highlightIfLoaded(note.text, "markdown") : ""),
    [tab, note.text, ready],
  );

  const onReadingClick = (e: MouseEvent<HTMLDivElement>) => {
    const a = anchorOf(e.target, e.currentTarget);
    if (!a) return;
    e.preventDefault();
    const act = linkAction(a, path ? folderOf(path) : null);
    if (act.kind === "wiki") openNote(resolveWiki(act.target));
    else if (act.kind === "web") void ipc.openUrl(act.url).catch(() => {});
    else if (act.kind === "file") openNote(act.path);
  };

  const onEditorKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === "s") {
      e.preventDefault();
      e.stopPropagation();
      void editor.getState().saveNow();
    }
  };

  const [pdfBusy, setPdfBusy] = useState(false);
  const exportNote = async () => {
    if (!path) return;
    setPdfBusy(true);
    try {
      const html = renderMarkdown(insertPageBreaks(editor.getState().text), { wikiLinks: false });
      const saved = await exportPdf(html, noteName(path), exportDepsOf(ipc));
      if (saved) setFlash(`Saved ${saved}`);
    } catch (err) {
      setFlash(`PDF export failed: ${errorText(err)}`);
    } finally {
      setPdfBusy(false);
    }
  };

  const addToBoard = async () => {
    if (!path) return;
    await editor.getState().saveNow();
    const cardId = addStudioNode("md-card", folder ? { path, folder } : { path });
    const self = board.getState().ws()?.nodes.find((n) => n.id === id);
    if (self) {
      const w = self.width ?? self.measured?.width ?? width ?? 560;
      board.getState().onNodesChange([
        { type: "position", id: cardId, position: { x: self.position.x + w + 40, y: self.position.y } },
      ]);
    }
    setFlash("Added card to board");
  };

  const pickVault = async () => {
    let chosen: string | null = null;
    try {
      chosen = await ipc.fs.pickFolder();
    } catch {
      chosen = null;
    }
    if (chosen) update({ folder: chosen, path: undefined, tab: "reading" });
  };

  const newNote = () => {
    if (!folder) return;
    const answer = window.prompt("New note name (may include sub/folders)");
    const name = answer?.trim();
    if (!name) return;
    openNote(`${folder.replace(/\/+$/, "")}/${name.replace(/\.md$/, "")}.md`);
  };

  const empty = !folder && !path;
  const title = path ? noteName(path) : folder ? baseName(folder) : "Markdown";
  const tabs: [StudioTab, string][] = [
    ["reading", "Reading"],
    ["source", "Source"],
    ["edit", "Edit"],
    ...(folder ? ([["graph", "Graph"]] as [StudioTab, string][]) : []),
  ];
  const actions = (
    <>
      {!empty &&
        tabs.map(([key, label]) => (
          <button
            type="button"
            key={key}
            className={`st-tab${tab === key ? " on" : ""}`}
            onClick={() => update({ tab: key })}
          >
            {label}
          </button>
        ))}
      {!empty && path && (
        <>
          <button type="button" className="st-btn small" title="Add this note as a card on the board" onClick={() => void addToBoard()}>
            + Board
          </button>
          <button type="button" className="st-btn small" title="Export PDF" disabled={pdfBusy} onClick={() => void exportNote()}>
            {pdfBusy ? "PDF…" : "PDF"}
          </button>
        </>
      )}
      <button type="button" className="st-btn small" title="Open vault folder" onClick={() => void pickVault()}>
        Vault…
      </button>
    </>
  );

  return (
    <StudioCardFrame
      id={id}
      selected={selected}
      icon={folder ? "🗃" : "📝"}
      title={title}
      className="st-mdstudio"
      minWidth={360}
      minHeight={240}
      actions={actions}
    >
      {flash && <div className="st-flash nodrag">{flash}</div>}
      {empty ? (
        <EmptyState onOpenFile={(p) => update({ path: p, tab: "edit" })} onPickVault={() => void pickVault()} />
      ) : (
        <div className="md-layout">
          {folder && (
            <VaultSide
              folder={folder}
              files={files}
              truncated={truncated}
              search={search}
              onSearch={setSearch}
              openDirs={openDirs}
              onToggle={(d) =>
                setOpenDirs((prev) => {
                  const next = new Set(prev);
                  if (next.has(d)) next.delete(d);
                  else next.add(d);
                  return next;
                })
              }
              current={path ?? null}
              onOpen={openNote}
              onNew={newNote}
            />
          )}
          <div className="md-main">
            {path && !(graphShown) && (
              <div className="md-status">
                <span className="md-crumbs" title={path}>
                  {breadcrumbs(path, folder).map((seg, i, all) => (
                    <span key={i} className={i === all.length - 1 ? "md-crumb last" : "md-crumb"}>
                      {i > 0 && <span className="md-sep">/</span>}
                      {seg}
                    </span>
                  ))}
                </span>
                <span className="md-words">{wordsLabel(words)}</span>
                <span className={isEdited(note) ? "md-state edited" : "md-state"}>
                  {isEdited(note) ? "● Edited" : "✓ Saved"}
                </span>
              </div>
            )}
            {path && note.notice && !graphShown && <div className="md-notice">{note.notice}</div>}
            {graphShown ? (
              <LinkGraphView notes={files} links={links} current={path ?? null} onOpen={openNote} scanning={scanning} />
            ) : !path ? (
              <div className="md-hint">Select a note in the tree.</div>
            ) : note.loading ? (
              <div className="md-hint">Loading…</div>
            ) : note.error ? (
              <div className="st-error st-pad-sm md-read-error">Cannot read this note: {note.error}</div>
            ) : tab === "edit" ? (
              <textarea
                className="md-editor nodrag nowheel"
                spellCheck={false}
                value={note.text}
                readOnly={!note.writable}
                onChange={(e) => editor.getState().setText(e.target.value)}
                onBlur={() => void editor.getState().saveNow()}
                onKeyDown={onEditorKey}
              />
            ) : tab === "source" ? (
              <div className="md-source nodrag nowheel">
                <pre className="md-gutter">
                  {Array.from({ length: note.text.split("\n").length }, (_, i) => i + 1).join("\n")}
                </pre>
                <pre className="md-source-text">
                  <code className="hljs language-markdown" dangerouslySetInnerHTML={{ __html: sourceHtml }} />
                </pre>
              </div>
            ) : (
              <div className="md-scroll nodrag nowheel">
                <MarkdownView text={note.text} onClick={onReadingClick} />
              </div>
            )}
          </div>
        </div>
      )}
    </StudioCardFrame>
  );
}

function EmptyState({ onOpenFile, onPickVault }: { onOpenFile(path: string): void; onPickVault(): void }) {
  const [typed, setTyped] = useState("");
  const open = () => {
    const p = typed.trim();
    if (p) onOpenFile(p);
  };
  return (
    <div className="md-empty nodrag">
      <p>Open a vault folder to browse its notes with wiki links and a link graph, or open a single Markdown file.</p>
      <button type="button" className="st-btn primary" onClick={onPickVault}>
        Open vault folder…
      </button>
      <div className="st-row">
        <input
          className="st-grow"
          placeholder="/absolute/path/to/file.md"
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") open();
          }}
        />
        <button type="button" className="st-btn" disabled={typed.trim() === ""} onClick={open}>
          Open file
        </button>
      </div>
    </div>
  );
}

interface VaultSideProps {
  folder: string;
  files: string[];
  truncated: boolean;
  search: string;
  onSearch(s: string): void;
  openDirs: ReadonlySet<string>;
  onToggle(dir: string): void;
  current: string | null;
  onOpen(path: string): void;
  onNew(): void;
}

function VaultSide(props: VaultSideProps) {
  const { folder, files, truncated, search, onSearch } = props;
  const shown = useMemo(() => filterNotes(files, folder, search), [files, folder, search]);
  const tree = useMemo(() => buildVaultTree(folder, shown), [folder, shown]);
  const searching = search.trim() !== "";
  return (
    <div className="md-side nodrag nowheel">
      <div className="md-side-head">
        <input className="md-search" placeholder="Search files" value={search} onChange={(e) => onSearch(e.target.value)} />
        <button type="button" className="st-btn small" title="New note" onClick={props.onNew}>
          +
        </button>
      </div>
      <div className="md-tree">
        <TreeLevel node={tree} depth={0} searching={searching} {...props} />
        {shown.length === 0 && files.length > 0 && <div className="md-tree-note">No match</div>}
        {files.length === 0 && <div className="md-tree-note">No .md files</div>}
        {truncated && <div className="md-tree-note">Showing the first {VAULT_CAP} files</div>}
      </div>
    </div>
  );
}

function TreeLevel({
  node,
  depth,
  searching,
  openDirs,
  onToggle,
  current,
  onOpen,
}: { node: VaultTree; depth: number; searching: boolean } & Pick<VaultSideProps, "openDirs" | "onToggle" | "current" | "onOpen">) {
  return (
    <>
      {node.dirs.map((dir) => {
        const open = searching || openDirs.has(dir.path);
        return (
          <div key={dir.path}>
            <div className="md-row md-dir" style={{ paddingLeft: 6 + 12 * depth }} onClick={() => onToggle(dir.path)}>
              <span className={open ? "md-caret open" : "md-caret"}>▶</span>
              <span className="md-name">{dir.name}</span>
              <span className="md-count">{dir.count}</span>
            </div>
            {open && (
              <TreeLevel
                node={dir}
                depth={depth + 1}
                searching={searching}
                openDirs={openDirs}
                onToggle={onToggle}
                current={current}
                onOpen={onOpen}
              />
            )}
          </div>
        );
      })}
      {node.files.map((file) => (
        <div
          key={file}
          className={file === current ? "md-row md-file on" : "md-row md-file"}
          style={{ paddingLeft: 6 + 12 * depth + 14 }}
          title={file}
          onClick={() => onOpen(file)}
        >
          {noteName(file)}
        </div>
      ))}
    </>
  );
}
