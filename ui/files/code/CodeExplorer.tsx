// The code explorer card: a file tree of its root folders beside a viewer in
// which the open file can be edited and saved.

import type { NodeProps } from "@xyflow/react";
import { Copy } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useStore } from "zustand";
import { confirmAsync } from "../../app/confirm";
import { useServices } from "../../app/servicesContext";
import type { DirEntry } from "../../app/ipc/types";
import { ConsoleSelect } from "../../board/studio/ConsoleSelect";
import { StudioCardFrame } from "../../board/studio/StudioCardFrame";
import { baseName, errorText, relativePath } from "../../board/studio/helpers";
import { useActiveCwd, useFlash } from "../../board/studio/hooks";
import type { NodeData } from "../../board/types";
import { CodeViewer } from "./CodeViewer";
import { BINARY_NOTE, createExplorerStore, FILE_SAVED_EVENT, type ExplorerStore } from "./explorerStore";
import { fileIcon, folderIcon, isBinaryPath, languageBadge, lineCount, sizeText, utf8Length, type FileIcon } from "./language";
import { isUnder, pinFileCard, rootsOf } from "./placement";
import "./code.css";

export function IconOf({ icon }: { icon: FileIcon }) {
  const { Icon, color } = icon;
  return (
    <span className="cx-icon" style={{ color }}>
      <Icon size={13} strokeWidth={1.8} />
    </span>
  );
}

interface TreeProps {
  store: ExplorerStore;
  folder: string;
  depth: number;
  openFile: string | null;
  onOpen: (path: string) => void;
}

function TreeLevel({ store, folder, depth, openFile, onOpen }: TreeProps) {
  const entries = useStore(store, (s) => s.listings[folder]);
  const expanded = useStore(store, (s) => s.expanded);
  const edits = useStore(store, (s) => s.edits);
  const files = useStore(store, (s) => s.files);
  if (!entries) return null;
  return (
    <>
      {entries.map((e: DirEntry) => {
        const open = !!expanded[e.path];
        const edited = e.path in edits && files[e.path] !== undefined && edits[e.path] !== files[e.path]!.text;
        return (
          <div key={e.path}>
            <div
              className={`cx-row${e.path === openFile ? " on" : ""}`}
              style={{ paddingLeft: 6 + 12 * depth }}
              title={e.path}
              onClick={() => (e.isDir ? store.getState().toggleFolder(e.path) : onOpen(e.path))}
            >
              <span className="cx-caret">{e.isDir ? (open ? "▾" : "▸") : ""}</span>
              <IconOf icon={e.isDir ? folderIcon(open) : fileIcon(e.path)} />
              <span className="cx-name">{e.name}</span>
              {edited && <span className="cx-dot">•</span>}
            </div>
            {e.isDir && open && (
              <TreeLevel store={store} folder={e.path} depth={depth + 1} openFile={openFile} onOpen={onOpen} />
            )}
          </div>
        );
      })}
    </>
  );
}

/** The breadcrumbs of a path: the longest containing root's name and the path below it. */
export function breadcrumbs(path: string, roots: string[]): string[] {
  const root = roots.filter((r) => isUnder(path, r)).sort((a, b) => b.length - a.length)[0];
  if (root) return [baseName(root), ...relativePath(path, root).split("/").filter(Boolean)];
  return path.split("/").filter(Boolean);
}

export function explorerTitle(roots: string[]): string {
  if (roots.length === 0) return "Code";
  return baseName(roots[0]!) + (roots.length > 1 ? ` +${roots.length - 1}` : "");
}

export function CodeExplorer({ id, data, selected }: NodeProps & { data: NodeData }) {
  const { board, ipc, clock } = useServices();
  const cwd = useActiveCwd();
  const store = useMemo(
    () =>
      createExplorerStore({
        fs: ipc.fs,
        confirm: confirmAsync,
        now: () => clock.now(),
        onSaved: (path) => window.dispatchEvent(new CustomEvent(FILE_SAVED_EVENT, { detail: { path } })),
      }),
    [ipc, clock],
  );
  const roots = rootsOf(data, cwd || undefined);
  const rootsKey = roots.join("\n");
  const file = typeof data.file === "string" && data.file !== "" ? data.file : null;
  const [flash, setFlash] = useFlash();
  const [saved, setSaved] = useFlash(2500);
  const [picking, setPicking] = useState(false);

  const state = useStore(store);
  const loaded = file ? state.files[file] : undefined;
  const shown = file ? (state.edits[file] ?? loaded?.text) : undefined;
  const edited = file ? state.isEdited(file) : false;
  const editable = loaded !== undefined && loaded.readOnly === null;

  // A card stored with the older single root gets the list form.
  useEffect(() => {
    if (!Array.isArray(data.roots) && typeof data.root === "string" && data.root !== "") {
      board.getState().updateNodeData(id, { roots: [data.root], root: undefined });
    }
  }, [board, id, data.roots, data.root]);

  useEffect(() => {
    void store.getState().listRoots(rootsKey ? rootsKey.split("\n") : []);
  }, [store, rootsKey]);

  useEffect(() => {
    if (file) void store.getState().open(file);
  }, [store, file]);

  const openFile = (path: string) => board.getState().updateNodeData(id, { file: path });

  const save = async () => {
    if (!file || !editable || !edited) return;
    const message = await store.getState().save(file);
    if (message) setFlash(message);
    else setSaved(file);
  };

  const addFolder = async () => {
    if (picking) return;
    setPicking(true);
    try {
      const folder = await ipc.fs.pickFolder().catch(() => null);
      if (folder && !roots.includes(folder)) board.getState().updateNodeData(id, { roots: [...roots, folder], root: undefined });
    } finally {
      setPicking(false);
    }
  };

  const removeRoot = (root: string) => {
    const patch: NodeData = { roots: roots.filter((r) => r !== root), root: undefined };
    if (file && isUnder(file, root)) patch.file = undefined;
    board.getState().updateNodeData(id, patch);
  };

  const copyPath = async () => {
    if (!file) return;
    try {
      await navigator.clipboard.writeText(file);
      setFlash("Copied");
    } catch (err) {
      setFlash(errorText(err));
    }
  };

  const sendPath = async (consoleId: string) => {
    if (!file) return;
    try {
      // Through the board's paste, which strips anything that could act as terminal control.
      await board.getState().sendToConsole(consoleId, `Look at ${file}`, false);
      setFlash("Path sent (not submitted)");
    } catch (err) {
      setFlash(errorText(err));
    }
  };

  const actions = (
    <>
      <button type="button" className="st-btn" title="Add a root folder" onClick={() => void addFolder()}>
        Add folder
      </button>
      <button
        type="button"
        className="st-btn"
        title="Refresh tree"
        onClick={() => void store.getState().refresh(roots, file)}
      >
        ↻
      </button>
      {file && <ConsoleSelect label="Send path to agent ▾" onPick={(cid) => void sendPath(cid)} />}
    </>
  );

  const crumbs = file ? breadcrumbs(file, roots) : [];
  return (
    <StudioCardFrame
      id={id}
      selected={selected}
      icon="⌨"
      title={explorerTitle(roots)}
      actions={actions}
      className="cx"
      minWidth={420}
      minHeight={260}
    >
      {state.error && <div className="st-error st-pad-sm">{state.error}</div>}
      <div className="cx-body">
        <div className="cx-tree nowheel">
          {roots.length === 0 && <div className="cx-empty">No folder. Use “Add folder”.</div>}
          {roots.map((root) => (
            <div key={root} className="cx-root">
              <div className="cx-root-head" title={root} onClick={() => store.getState().toggleRoot(root)}>
                <span className="cx-caret">{state.collapsedRoots[root] ? "▸" : "▾"}</span>
                <span className="cx-root-name">{baseName(root)}</span>
                {roots.length > 1 && (
                  <button
                    type="button"
                    className="cx-root-remove"
                    title="Remove folder from studio"
                    onClick={(e) => {
                      e.stopPropagation();
                      removeRoot(root);
                    }}
                  >
                    ×
                  </button>
                )}
              </div>
              {!state.collapsedRoots[root] && (
                <TreeLevel store={store} folder={root} depth={1} openFile={file} onOpen={openFile} />
              )}
            </div>
          ))}
        </div>
        <div className="cx-pane">
          {!file && <div className="cx-empty">Select a file in the tree.</div>}
          {file && (
            <div className="cx-head">
              <IconOf icon={fileIcon(file)} />
              <span className="cx-crumbs" title={file}>
                {crumbs.map((c, i) => (
                  <span key={i} className={i === crumbs.length - 1 ? "cx-crumb last" : "cx-crumb"}>
                    {i > 0 && " / "}
                    {c}
                  </span>
                ))}
              </span>
              <span className="cx-badge">{languageBadge(file)}</span>
              {shown !== undefined && (
                <span className="cx-meta">
                  {lineCount(shown)} lines · {sizeText(utf8Length(shown))}
                </span>
              )}
              {edited ? <span className="cx-edited">• Edited</span> : saved === file && <span className="cx-saved">✓ Saved</span>}
              <span className="st-grow" />
              <button
                type="button"
                className="st-btn primary"
                title="Save (⌘S)"
                disabled={!edited || state.saving || !editable}
                onClick={() => void save()}
              >
                {state.saving ? "Saving…" : "Save"}
              </button>
              <button
                type="button"
                className="st-btn"
                title="Pin this file as a card on the board"
                onClick={() => {
                  pinFileCard(board, file, id);
                  setFlash(`Pinned ${baseName(file)} to the board`);
                }}
              >
                Insert
              </button>
              <button type="button" className="st-btn" title="Copy path" onClick={() => void copyPath()}>
                <Copy size={12} strokeWidth={1.8} aria-label="⧉" />
              </button>
            </div>
          )}
          {file && loaded?.readOnly && <div className="cx-readonly">{loaded.readOnly}</div>}
          {flash && <div className="cx-flash">{flash}</div>}
          {file && isBinaryPath(file) && <div className="cx-empty">{BINARY_NOTE}</div>}
          {file && !isBinaryPath(file) && shown === undefined && state.loading[file] && (
            <div className="cx-empty">Loading…</div>
          )}
          {file && shown !== undefined && (
            <CodeViewer
              path={file}
              text={shown}
              editable={editable}
              onChange={(t) => store.getState().setEdit(file, t)}
              onSave={() => void save()}
            />
          )}
        </div>
      </div>
    </StudioCardFrame>
  );
}
