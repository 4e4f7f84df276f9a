// The note that a Markdown studio shows: reading it, the text being edited, and
// the rules of saving it back (800 ms after the last keystroke, at once on
// leaving the editor, the save shortcut, switching notes and closing the card).

import { createStore, type StoreApi } from "zustand/vanilla";
import type { Clock, TimerHandle } from "../../app/clock";
import { errorText } from "../../board/studio/helpers";

/** The read command delivers at most this many bytes of a file. */
export const READ_LIMIT_BYTES = 2_097_152;
export const AUTOSAVE_MS = 800;

export const TOO_LARGE_NOTICE = "This file is too large to edit here (2 MiB or more): it is shown read-only and never saved.";
export const NOT_UTF8_NOTICE =
  "This file is not valid UTF-8: it is shown read-only, since saving it back would replace its bytes.";

export interface NoteFs {
  readText(path: string): Promise<string>;
  writeText(path: string, content: string): Promise<unknown>;
  exists(path: string): Promise<boolean>;
}

export interface NoteEditorState {
  path: string | null;
  text: string;
  saved: string;
  loading: boolean;
  /** False after a failed read of an existing file and for texts that must not be written back. */
  writable: boolean;
  /** Why a readable note is not writable (too large, not UTF-8). */
  notice: string;
  /** The read error of a note that exists but could not be read. */
  error: string;
  /** Number of writes in flight. */
  saving: number;
}

export interface NoteEditorActions {
  /** Saves the current note when edited, then shows `path` (null shows none). */
  open(path: string | null): void;
  setText(text: string): void;
  /** Saves at once when the note is edited and writable; resolves when the write settles. */
  saveNow(): Promise<void>;
  /** Saves what is unsaved and stops the timer: the card is going away. */
  dispose(): void;
  /** Undoes `dispose` (a card shown again, as React's strict mode does). */
  attach(): void;
}

export type NoteEditorStore = StoreApi<NoteEditorState & NoteEditorActions>;

export interface NoteEditorDeps {
  fs: NoteFs;
  clock: Clock;
  flash(message: string): void;
  /** Called after a successful write of `path`. */
  written?(path: string): void;
}

export function isEdited(s: Pick<NoteEditorState, "text" | "saved">): boolean {
  return s.text !== s.saved;
}

function utf8Length(text: string): number {
  if (text.length * 3 < READ_LIMIT_BYTES) return text.length * 3; // cannot reach the limit
  return new TextEncoder().encode(text).length;
}

/** Why a text just read must not be written back, or "" when it may. */
export function readOnlyReason(text: string): string {
  if (utf8Length(text) >= READ_LIMIT_BYTES) return TOO_LARGE_NOTICE;
  if (text.includes("\uFFFD")) return NOT_UTF8_NOTICE;
  return "";
}

export function createNoteEditor(deps: NoteEditorDeps): NoteEditorStore {
  const { fs, clock, flash } = deps;
  let timer: TimerHandle | null = null;
  let readRun = 0;
  let disposed = false;

  const stopTimer = () => {
    if (timer !== null) clock.clearTimeout(timer);
    timer = null;
  };

  const store = createStore<NoteEditorState & NoteEditorActions>()((set, get) => {
    const canSave = () => {
      const s = get();
      return s.path !== null && !s.loading && s.writable && isEdited(s);
    };

    const write = async (path: string, text: string) => {
      set((s) => ({ saving: s.saving + 1 }));
      try {
        await fs.writeText(path, text);
        if (get().path === path) set({ saved: text });
        deps.written?.(path);
      } catch (err) {
        flash(`Save failed: ${errorText(err)}`);
      } finally {
        set((s) => ({ saving: s.saving - 1 }));
        reschedule();
      }
    };

    const saveNow = async () => {
      stopTimer();
      if (!canSave()) return;
      const { path, text } = get();
      await write(path!, text);
    };

    // The automatic save runs 800 ms after the last change of the text, the
    // path, the edited state or the loading state.
    const reschedule = () => {
      stopTimer();
      if (disposed || !canSave()) return;
      timer = clock.setTimeout(() => {
        timer = null;
        void saveNow();
      }, AUTOSAVE_MS);
    };

    const load = async (path: string, run: number) => {
      try {
        const text = await fs.readText(path);
        if (run !== readRun) return;
        const notice = readOnlyReason(text);
        set({ text, saved: text, loading: false, writable: notice === "", notice, error: "" });
      } catch (err) {
        if (run !== readRun) return;
        let exists = true;
        try {
          exists = await fs.exists(path);
        } catch {
          exists = true;
        }
        if (run !== readRun) return;
        if (!exists) {
          set({ text: "", saved: "", loading: false, writable: true, notice: "", error: "" });
          flash(`New file (${errorText(err)})`);
        } else {
          set({ text: "", saved: "", loading: false, writable: false, notice: "", error: errorText(err) });
        }
      }
      reschedule();
    };

    return {
      path: null,
      text: "",
      saved: "",
      loading: false,
      writable: false,
      notice: "",
      error: "",
      saving: 0,
      open(path) {
        const s = get();
        if (path === s.path) return;
        if (canSave()) void write(s.path!, s.text);
        stopTimer();
        const run = ++readRun;
        if (path === null) {
          set({ path: null, text: "", saved: "", loading: false, writable: false, notice: "", error: "" });
          return;
        }
        set({ path, text: "", saved: "", loading: true, writable: false, notice: "", error: "" });
        void load(path, run);
      },
      setText(text) {
        if (text === get().text) return;
        set({ text });
        reschedule();
      },
      saveNow,
      dispose() {
        disposed = true;
        void saveNow();
      },
      attach() {
        disposed = false;
        reschedule();
      },
    };
  });
  return store;
}
