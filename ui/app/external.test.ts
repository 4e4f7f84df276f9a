import { afterEach, describe, expect, it, vi } from "vitest";
import { homeTilde, openExternal } from "./external";

describe("homeTilde", () => {
  it.each([
    ["/home/al/p", "/home/al", "~/p"],
    ["/home/al", "/home/al", "~"],
    ["/home/al/", "/home/al", "~/"],
    // Only whole folder names count: a longer name that begins the same stays as it is.
    ["/home/alice/p", "/home/al", "/home/alice/p"],
    ["/home/alice", "/home/al", "/home/alice"],
    ["/home/al/p", "/home/al/", "~/p"],
    ["/srv/p", "/home/al", "/srv/p"],
    ["/home/al/p", "", "/home/al/p"],
    // "/" stands in for a missing home folder.
    ["/etc/hosts", "/", "/etc/hosts"],
    ["", "/home/al", ""],
  ])("%j with home %j reads %j", (path, home, out) => {
    expect(homeTilde(path, home)).toBe(out);
  });
});

describe("openExternal", () => {
  afterEach(() => vi.restoreAllMocks());

  it("hands the address to the system opener", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const ipc = { openUrl: vi.fn(() => Promise.resolve(null)) };
    await openExternal(ipc, "https://example.com/a");
    expect(ipc.openUrl).toHaveBeenCalledWith("https://example.com/a");
    expect(open).not.toHaveBeenCalled();
  });

  it("falls back to a new-window request when the opener refuses", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await openExternal({ openUrl: () => Promise.reject("no opener") }, "https://example.com/a");
    expect(open).toHaveBeenCalledWith("https://example.com/a", "_blank", "noopener");
  });
});
