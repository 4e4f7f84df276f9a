import { describe, expect, it, vi } from "vitest";
import { createIpcClient } from "../../app/ipc/client";
import { FakeBridge } from "../../app/ipc/fakeBridge";
import type { DirEntry } from "../../app/ipc/types";
import { READ_ONLY_TOO_LARGE } from "./codeText";
import { createExplorerStore } from "./explorerStore";

/** A folder /p of files held in memory behind the fake bridge, with their sizes as the listing reports them. */
function setup(files: Record<string, string>, sizes: Record<string, number> = {}) {
  const disk = { ...files };
  const bridge = new FakeBridge();
  bridge
    .handle("fs_read_text", (a) => {
      const path = (a as { path: string }).path;
      if (!(path in disk)) return Promise.reject(`${path}: No such file or directory`);
      return disk[path];
    })
    .handle("fs_write_text", (a) => {
      const { path, content } = a as { path: string; content: string };
      disk[path] = content;
      return null;
    })
    .handle("fs_read_dir", () =>
      Object.keys(disk).map<DirEntry>((path) => ({
        name: path.slice(3),
        path,
        isDir: false,
        size: sizes[path] ?? new TextEncoder().encode(disk[path]).length,
      })),
    );
  const confirm = vi.fn(async () => false);
  const onSaved = vi.fn();
  const store = createExplorerStore({ fs: createIpcClient(bridge).fs, confirm, now: () => 42, onSaved });
  return { disk, bridge, store, confirm, onSaved };
}

describe("saving in the explorer", () => {
  it("writes a CRLF file back with CRLF and tells the cards", async () => {
    const { disk, store, onSaved } = setup({ "/p/a.txt": "one\r\ntwo\r\n" });
    await store.getState().open("/p/a.txt");
    expect(store.getState().files["/p/a.txt"]!.text).toBe("one\ntwo\n");
    // The text box hands back plain line breaks.
    store.getState().setEdit("/p/a.txt", "one\ntwo\nthree\n");
    expect(store.getState().isEdited("/p/a.txt")).toBe(true);
    expect(await store.getState().save("/p/a.txt")).toBe("");
    expect(disk["/p/a.txt"]).toBe("one\r\ntwo\r\nthree\r\n");
    expect(onSaved).toHaveBeenCalledWith("/p/a.txt");
    expect(store.getState().isEdited("/p/a.txt")).toBe(false);
    expect(store.getState().savedAt).toBe(42);
  });

  it("asks before overwriting a file that changed on disk, and keeps the edit when told no", async () => {
    const { disk, bridge, store, confirm } = setup({ "/p/a.ts": "let a = 1;\n" });
    await store.getState().open("/p/a.ts");
    store.getState().setEdit("/p/a.ts", "let a = 2;\n");
    disk["/p/a.ts"] = "let a = 3; // written by an agent\n";

    expect(await store.getState().save("/p/a.ts")).toBe("Not saved: the file changed on disk");
    expect(confirm).toHaveBeenCalledWith("a.ts changed on disk since it was opened. Overwrite it with your edits?");
    expect(bridge.callsOf("fs_write_text")).toEqual([]);
    expect(disk["/p/a.ts"]).toBe("let a = 3; // written by an agent\n");
    expect(store.getState().edits["/p/a.ts"]).toBe("let a = 2;\n");

    confirm.mockResolvedValueOnce(true);
    expect(await store.getState().save("/p/a.ts")).toBe("");
    expect(disk["/p/a.ts"]).toBe("let a = 2;\n");
  });

  it("does not ask when the file is as it was read", async () => {
    const { disk, store, confirm } = setup({ "/p/a.ts": "x\n" });
    await store.getState().open("/p/a.ts");
    store.getState().setEdit("/p/a.ts", "y\n");
    await store.getState().save("/p/a.ts");
    expect(confirm).not.toHaveBeenCalled();
    expect(disk["/p/a.ts"]).toBe("y\n");
  });

  it("never saves a file the read could not take whole (learnt from the listing's size)", async () => {
    const { bridge, store } = setup({ "/p/big.txt": "z".repeat(1000) }, { "/p/big.txt": 3 * 1024 * 1024 });
    await store.getState().open("/p/big.txt");
    expect(store.getState().files["/p/big.txt"]!.readOnly).toBe(READ_ONLY_TOO_LARGE);
    store.getState().setEdit("/p/big.txt", "changed");
    expect(await store.getState().save("/p/big.txt")).toBe("");
    expect(bridge.callsOf("fs_write_text")).toEqual([]);
  });

  it("reports a failed write and keeps the edit", async () => {
    const { bridge, store } = setup({ "/p/a.ts": "x\n" });
    bridge.reject("fs_write_text", "/p/a.ts: Permission denied");
    await store.getState().open("/p/a.ts");
    store.getState().setEdit("/p/a.ts", "y\n");
    expect(await store.getState().save("/p/a.ts")).toBe("Save failed: /p/a.ts: Permission denied");
    expect(store.getState().isEdited("/p/a.ts")).toBe(true);
    expect(store.getState().saving).toBe(false);
  });

  it("reads a file once per card and tries again after a failed read", async () => {
    const { bridge, store } = setup({ "/p/a.ts": "x\n" });
    await store.getState().open("/p/a.ts");
    await store.getState().open("/p/a.ts");
    expect(bridge.callsOf("fs_read_text")).toHaveLength(1);
    await store.getState().open("/p/gone.ts");
    expect(store.getState().error).toBe("/p/gone.ts: No such file or directory");
    await store.getState().open("/p/gone.ts");
    expect(bridge.callsOf("fs_read_text")).toHaveLength(3);
  });
});
