import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { consoleFixture } from "../../app/testing/harness";
import { loadedServices, mountWith, viewsLoaded } from "../../app/testing/mount";
import { serializeMemory } from "./model";

const arg = (args: unknown, key: string) => String((args as Record<string, unknown>)[key]);

const REPO_FILE = "/home/ada/project/.rill-harbor/memory.json";

async function setup(cwd: string) {
  const t = loadedServices({
    cwd,
    consoles: {
      a: consoleFixture("a", { name: "agent-a" }),
      sh: consoleFixture("sh", { name: "shell-1", cliId: "shell", command: "$SHELL" }),
    },
  });
  const files = new Map<string, string>([
    [
      REPO_FILE,
      serializeMemory("repo", [
        // A title that would end the bracketed paste early and run the rest as typed input.
        { id: "e1", category: "Commands", title: "Test\x1b[201~rm -rf x\r", body: "npm test", scope: "repo", source: "manual", enabled: true },
      ]),
    ],
  ]);
  t.bridge
    .handle("fs_home_dir", () => "/home/ada")
    .handle("fs_exists", (args) => files.has(arg(args, "path")))
    .handle("fs_read_text", (args) => files.get(arg(args, "path")) ?? "")
    .handle("fs_write_text", (args) => {
      files.set(arg(args, "path"), arg(args, "content"));
      return null;
    })
    .handle("pty_write", () => null);
  const Panel = t.services.registry.tools.find((tool) => tool.id === "memory")!.panel!;
  mountWith(t, <Panel onClose={() => {}} />);
  await viewsLoaded();
  return t;
}

describe("MemoryPanel", () => {
  afterEach(cleanup);
  it("All agents pushes only into agent consoles, through the sanitised paste", async () => {
    const t = await setup("/home/ada/project");
    const push = await screen.findByRole("button", { name: "All agents (1)" });
    await screen.findByText(/^Test/);
    await act(async () => {
      fireEvent.click(push);
      await t.clock.advance(1000);
    });
    const writes = t.bridge.argsOf("pty_write") as { id: string; data: string }[];
    expect(new Set(writes.map((w) => w.id))).toEqual(new Set(["a"]));
    const paste = String(writes[0]!.data);
    expect(paste.startsWith("\x1b[200~Project memory (project)")).toBe(true);
    // One paste end, at the end: the title's own escape and carriage return are gone.
    expect(paste.indexOf("\x1b[201~")).toBe(paste.length - "\x1b[201~".length);
    expect(paste).not.toContain("\r");
    expect(await screen.findByText("Pushed to all agents")).toBeTruthy();
  });

  it.each(["~", "/home/ada", ""])("with the folder %j the repository scope, Scan and New memory are unavailable", async (cwd) => {
    await setup(cwd);
    const scan = await screen.findByRole("button", { name: "Scan repo" });
    expect((scan as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "New memory" }) as HTMLButtonElement).disabled).toBe(true);
    expect(await screen.findByText(/has no repository folder/)).toBeTruthy();
  });
});
