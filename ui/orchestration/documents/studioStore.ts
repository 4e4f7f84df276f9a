// The document studio's state: preferences, the saved documents of the active
// folder and one streamed generation at a time.

import { createStore, type StoreApi } from "zustand/vanilla";
import type { Clock } from "../../app/clock";
import type { IpcClient, StreamHandle } from "../../app/ipc/client";
import { STREAM_ID_LEN, type IdSource } from "../../board/ids";
import { errorText } from "../../board/studio/helpers";
import { countWords } from "../../files/markdown/render";
import { buildPrompt, cleanDocument, docPaths, docsFolder, firstHeading, type DocumentMeta } from "./templates";

export const PREFS_KEY = "studios.documents.prefs";

export interface Generation {
  templateId: string;
  title: string;
  startedAt: number;
  cli: string;
  effort: string;
}

export interface GenerateRequest {
  templateId: string;
  task: string;
  title: string;
  /** The user's request, stored with a custom document. */
  prompt?: string;
}

export interface DocumentStudioState {
  installed: Record<string, boolean | undefined>;
  cli: string;
  effort: string;
  folder: string;
  metas: Record<string, DocumentMeta>;
  selected: string;
  shown: string;
  running: Generation | null;
  tool: string;
  error: string;
  init(): Promise<void>;
  setFolder(folder: string): Promise<void>;
  chooseCli(cli: string): void;
  chooseEffort(effort: string): void;
  generate(req: GenerateRequest): Promise<void>;
  open(id: string): Promise<void>;
  stop(): Promise<void>;
  /** Ends a running generation without saving (the panel is closing). */
  dispose(): void;
}

export interface DocumentStudioDeps {
  ipc: Pick<IpcClient, "state" | "cli" | "fs" | "llm">;
  clock: Pick<Clock, "now">;
  newId: IdSource;
}

export type DocumentStudioStore = StoreApi<DocumentStudioState>;

const ORDER = ["claude", "codex", "gemini"];

export function createDocumentStudioStore(deps: DocumentStudioDeps): DocumentStudioStore {
  const { ipc, clock } = deps;
  let handle: StreamHandle | null = null;
  let streamed = "";
  let disposed = false;

  return createStore<DocumentStudioState>()((set, get) => {
    const pickInstalled = () => {
      const { cli, installed } = get();
      if (installed[cli] !== false) return;
      const first = ORDER.find((id) => installed[id] === true);
      if (first) set({ cli: first });
    };
    const savePrefs = () => {
      const { cli, effort } = get();
      void ipc.state.save(PREFS_KEY, { cli, effort }).catch(() => {});
    };

    const finish = async (req: GenerateRequest, run: Generation, previous: string, done: { error?: string; text?: string; durationMs: number }) => {
      handle = null;
      if (disposed) return;
      const text = cleanDocument(done.text && done.text.trim() !== "" ? done.text : streamed);
      set({ running: null, tool: "" });
      if (done.error) {
        // A failed or stopped run never replaces a saved document: the old text comes back.
        set({ error: done.error === "cancelled" ? "Stopped." : done.error, shown: previous || text });
        return;
      }
      if (!text) {
        set({ error: "The CLI returned an empty document.", shown: previous });
        return;
      }
      set({ shown: text });
      const meta: DocumentMeta = {
        templateId: req.templateId,
        title: firstHeading(text) || req.title,
        cli: run.cli,
        effort: run.effort,
        words: countWords(text),
        generatedAt: clock.now(),
        durationMs: done.durationMs,
        ...(req.prompt !== undefined ? { prompt: req.prompt } : {}),
      };
      const paths = docPaths(get().folder, req.templateId);
      try {
        await ipc.fs.writeText(paths.md, text);
        await ipc.fs.writeText(paths.json, JSON.stringify(meta, null, 2));
        set({ metas: { ...get().metas, [req.templateId]: meta } });
      } catch (err) {
        set({ error: `Save failed: ${errorText(err)}` });
      }
    };

    return {
      installed: { claude: true },
      cli: "claude",
      effort: "balanced",
      folder: "",
      metas: {},
      selected: "",
      shown: "",
      running: null,
      tool: "",
      error: "",

      async init() {
        try {
          const prefs = await ipc.state.load<{ cli?: unknown; effort?: unknown }>(PREFS_KEY);
          if (prefs && typeof prefs.cli === "string") set({ cli: prefs.cli });
          if (prefs && typeof prefs.effort === "string") set({ effort: prefs.effort });
        } catch {
          // defaults stay
        }
        try {
          const found = await ipc.cli.detect();
          const installed: Record<string, boolean> = {};
          for (const c of found) if (ORDER.includes(c.id)) installed[c.id] = c.installed;
          set({ installed: { ...get().installed, ...installed } });
        } catch {
          // detection is a hint only
        }
        pickInstalled();
      },

      async setFolder(folder) {
        set({ folder });
        const metas: Record<string, DocumentMeta> = {};
        if (folder) {
          try {
            const entries = await ipc.fs.readDir(docsFolder(folder));
            for (const e of entries) {
              if (e.isDir || !e.name.endsWith(".json")) continue;
              try {
                const meta = JSON.parse(await ipc.fs.readText(e.path)) as DocumentMeta;
                if (meta && typeof meta.templateId === "string") metas[meta.templateId] = meta;
              } catch {
                // a broken sidecar is skipped
              }
            }
          } catch {
            // no docs folder yet
          }
        }
        if (get().folder === folder) set({ metas });
      },

      chooseCli(cli) {
        set({ cli });
        savePrefs();
      },
      chooseEffort(effort) {
        set({ effort });
        savePrefs();
      },

      async generate(req) {
        if (get().running) return;
        const { folder, cli, effort } = get();
        if (!folder) {
          set({ error: "Set a workspace folder first." });
          return;
        }
        const previous = get().selected === req.templateId && get().metas[req.templateId] ? get().shown : "";
        const run: Generation = { templateId: req.templateId, title: req.title, startedAt: clock.now(), cli, effort };
        streamed = "";
        set({ error: "", tool: "", selected: req.templateId, shown: "", running: run });
        try {
          const h = await ipc.llm.stream(deps.newId(STREAM_ID_LEN), buildPrompt(req.task, effort), {
            cwd: folder,
            cli,
            effort,
            onChunk: (p) => {
              if (disposed) return;
              if (p.reset) streamed = "";
              if (p.tool) set({ tool: p.tool });
              if (typeof p.text === "string") {
                streamed += p.text;
                set({ tool: "", shown: streamed });
              } else if (p.reset) set({ shown: streamed });
            },
            onDone: (d) => finish(req, run, previous, d),
          });
          if (get().running === run) handle = h;
        } catch (err) {
          handle = null;
          set({ running: null, error: errorText(err), shown: previous });
        }
      },

      async open(id) {
        if (get().running) return;
        set({ error: "", selected: id });
        if (!get().metas[id]) {
          set({ shown: "" });
          return;
        }
        try {
          const text = await ipc.fs.readText(docPaths(get().folder, id).md);
          if (get().selected === id) set({ shown: text });
        } catch (err) {
          set({ shown: "", error: errorText(err) });
        }
      },

      async stop() {
        try {
          await handle?.cancel();
        } catch {
          // the done event still ends the run
        }
      },

      dispose() {
        disposed = true;
        const h = handle;
        handle = null;
        if (h) {
          void h.cancel().catch(() => {});
          void h.unlisten().catch(() => {});
        }
      },
    };
  });
}
