// The code explorer's view state and its work: folder listings, loaded
// files, edits and saving. One store per explorer card; nothing of it is
// kept in the board.

import { createStore, type StoreApi } from "zustand/vanilla";
import type { Confirm } from "../../app/confirm";
import type { IpcClient } from "../../app/ipc";
import type { DirEntry } from "../../app/ipc/types";
import { errorText } from "../../board/errors";
import { baseName } from "../../board/studio/helpers";
import { EXPLORER_CHAR_LIMIT, loadedText, toDisk, type LoadedText } from "./codeText";
import { isBinaryPath } from "./language";

export const FILE_SAVED_EVENT = "rillharbor:file-saved";

export interface ExplorerDeps {
  fs: Pick<IpcClient["fs"], "readDir" | "readText" | "writeText">;
  confirm: Confirm;
  now: () => number;
  /** Told of every successful save (the page-wide event in the application). */
  onSaved: (path: string) => void;
}

export interface ExplorerState {
  listings: Record<string, DirEntry[]>;
  expanded: Record<string, boolean>;
  collapsedRoots: Record<string, boolean>;
  files: Record<string, LoadedText>;
  edits: Record<string, string>;
  loading: Record<string, boolean>;
  error: string;
  saving: boolean;
  savedAt: number | null;

  listFolder(path: string): Promise<void>;
  /** Lists every root that has no listing yet. */
  listRoots(roots: string[]): Promise<void>;
  toggleFolder(path: string): void;
  toggleRoot(root: string): void;
  /** Loads a file unless it is loaded already (or binary). */
  open(path: string): Promise<void>;
  setEdit(path: string, text: string): void;
  isEdited(path: string): boolean;
  /** Saves the edit of a file; answers the message to flash, if any. */
  save(path: string): Promise<string>;
  /** Lists roots and open folders again and reloads the open file unless it is edited. */
  refresh(roots: string[], openFile: string | null): Promise<void>;
  forgetFile(path: string): void;
}

export type ExplorerStore = StoreApi<ExplorerState>;

export const BINARY_NOTE = "Binary file — not displayed.";

/** The text before the last "/" (the path itself when that "/" is its first character or missing). */
export function parentFolder(path: string): string {
  const i = path.lastIndexOf("/");
  return i > 0 ? path.slice(0, i) : path;
}

const byName = (a: DirEntry, b: DirEntry) => (a.isDir !== b.isDir ? (a.isDir ? -1 : 1) : a.name.localeCompare(b.name));

export function createExplorerStore(deps: ExplorerDeps): ExplorerStore {
  const { fs } = deps;
  return createStore<ExplorerState>()((set, get) => {
    const listInto = async (path: string): Promise<DirEntry[] | null> => {
      try {
        const entries = [...(await fs.readDir(path))].sort(byName);
        set((s) => ({ listings: { ...s.listings, [path]: entries } }));
        return entries;
      } catch (err) {
        set((s) => ({ listings: { ...s.listings, [path]: [] }, error: errorText(err) }));
        return null;
      }
    };

    /** The file's size now, from a fresh listing of its folder (null when it cannot be learnt). */
    const sizeOf = async (path: string): Promise<number | null> => {
      try {
        const entry = (await fs.readDir(parentFolder(path))).find((e) => e.path === path || e.name === baseName(path));
        return entry && !entry.isDir ? entry.size : null;
      } catch {
        return null;
      }
    };

    const load = async (path: string): Promise<void> => {
      set((s) => ({ loading: { ...s.loading, [path]: true }, error: "" }));
      try {
        const [raw, size] = await Promise.all([fs.readText(path), sizeOf(path)]);
        const loaded = loadedText(raw, size, EXPLORER_CHAR_LIMIT);
        set((s) => ({ files: { ...s.files, [path]: loaded } }));
      } catch (err) {
        set({ error: errorText(err) });
      } finally {
        set((s) => {
          const { [path]: _done, ...loading } = s.loading;
          return { loading };
        });
      }
    };

    return {
      listings: {},
      expanded: {},
      collapsedRoots: {},
      files: {},
      edits: {},
      loading: {},
      error: "",
      saving: false,
      savedAt: null,

      listFolder: async (path) => {
        await listInto(path);
      },
      listRoots: async (roots) => {
        await Promise.all(roots.filter((r) => !(r in get().listings)).map((r) => listInto(r)));
      },
      toggleFolder: (path) => {
        const open = !get().expanded[path];
        set((s) => ({ expanded: { ...s.expanded, [path]: open } }));
        if (open && !(path in get().listings)) void listInto(path);
      },
      toggleRoot: (root) => set((s) => ({ collapsedRoots: { ...s.collapsedRoots, [root]: !s.collapsedRoots[root] } })),

      open: async (path) => {
        if (isBinaryPath(path)) {
          set({ error: "" });
          return;
        }
        if (path in get().files || get().loading[path]) return;
        await load(path);
      },
      setEdit: (path, text) => set((s) => ({ edits: { ...s.edits, [path]: text } })),
      isEdited: (path) => {
        const { edits, files } = get();
        return path in edits && files[path] !== undefined && edits[path] !== files[path]!.text;
      },

      save: async (path) => {
        const file = get().files[path];
        const edit = get().edits[path];
        if (!file || edit === undefined || file.readOnly !== null || get().saving || !get().isEdited(path)) return "";
        set({ saving: true });
        try {
          // Someone else (an agent, another editor) may have written the file since it was read.
          let onDisk: string | null = null;
          let readError = "";
          try {
            onDisk = await fs.readText(path);
          } catch (err) {
            readError = errorText(err);
          }
          if (onDisk !== file.raw) {
            const name = baseName(path);
            const question =
              onDisk === null
                ? `${name} could not be read again (${readError}). Save your edits to it anyway?`
                : `${name} changed on disk since it was opened. Overwrite it with your edits?`;
            if (!(await deps.confirm(question))) return "Not saved: the file changed on disk";
          }
          const content = toDisk(edit, file.eol);
          await fs.writeText(path, content);
          set((s) => {
            const { [path]: _saved, ...edits } = s.edits;
            return { files: { ...s.files, [path]: { ...file, raw: content, text: edit } }, edits, savedAt: deps.now() };
          });
          deps.onSaved(path);
          return "";
        } catch (err) {
          return `Save failed: ${errorText(err)}`;
        } finally {
          set({ saving: false });
        }
      },

      refresh: async (roots, openFile) => {
        const open = Object.keys(get().expanded).filter((p) => get().expanded[p]);
        set({ listings: {}, error: "" });
        await Promise.all([...new Set([...roots, ...open])].map((p) => listInto(p)));
        if (openFile && !get().isEdited(openFile) && !isBinaryPath(openFile)) {
          set((s) => {
            const { [openFile]: _old, ...files } = s.files;
            const { [openFile]: _edit, ...edits } = s.edits;
            return { files, edits };
          });
          await load(openFile);
        }
      },
      forgetFile: (path) =>
        set((s) => {
          const { [path]: _f, ...files } = s.files;
          const { [path]: _e, ...edits } = s.edits;
          return { files, edits };
        }),
    };
  });
}
