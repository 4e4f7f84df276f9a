import { act, cleanup, fireEvent } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { flushMicrotasks } from "../app/testing/manualClock";
import { loadedServices, mountWith } from "../app/testing/mount";
import type { GitStatus } from "../app/ipc/types";
import { GitPill } from "./GitPill";

afterEach(cleanup);

const dirty: GitStatus = {
  isRepo: true,
  branch: "main",
  ahead: 1,
  behind: 0,
  files: [
    { path: "src/a.ts", status: " M" },
    { path: "notes.txt", status: "??" },
  ],
};

async function openPill(answers: Record<string, unknown>) {
  const setup = loadedServices({ cwd: "/repo" });
  for (const [cmd, value] of Object.entries(answers)) setup.bridge.answer(cmd, value);
  const view = mountWith(setup, <GitPill />);
  await act(flushMicrotasks);
  return { ...setup, ...view };
}

const button = (root: HTMLElement, text: RegExp) => [...root.querySelectorAll("button")].find((b) => text.test(b.textContent ?? ""))!;

it("shows the branch and count, drafts a message for all files and commits and pushes the chosen ones", async () => {
  let status = dirty;
  const { container, bridge, clock } = await openPill({
    git_numstat: [
      { path: "src/a.ts", added: 3, removed: 1 },
      { path: "notes.txt", added: 2, removed: 0 },
    ],
    git_remote_url: "https://ada:token@github.com/ada/repo.git",
    git_log_entries: [{ hash: "abc1234", subject: "Start", author: "Ada", timeMs: 1_700_000_000_000 - 30_000 }],
    git_diff_paths: "diff --git a/src/a.ts b/src/a.ts\n+x\n",
    llm_ask: "```\nUpdate the parser\n```",
    git_commit_paths: "[main 9f9f9f9] Update the parser",
    git_push: "",
  });
  bridge.handle("git_status", () => status);
  expect(container.querySelector(".gp-pill")).toBeNull();
  await act(() => clock.advance(5000));
  const pill = container.querySelector(".gp-pill")!;
  expect(pill.textContent).toBe("⎇main2");
  expect(pill.getAttribute("title")).toBe("main · 2 changed files");

  await act(async () => {
    fireEvent.click(pill);
    await flushMicrotasks();
  });
  const pop = container.querySelector(".gp-pop") as HTMLElement;
  expect(pop.querySelector(".gp-name")!.textContent).toBe("ada/repo");
  expect(pop.querySelector(".gp-name")!.getAttribute("title")).toBe("https://github.com/ada/repo.git");
  expect(pop.querySelector(".gp-sub")!.textContent).toBe("⎇ main · ↑1 ahead");
  expect([...pop.querySelectorAll(".gp-file")].map((f) => f.textContent)).toEqual(["Unotes.txt+2−0", "Ma.tssrc+3−1"]);
  expect(pop.querySelector(".gp-when")!.textContent).toBe("just now");
  // The link to the hosting service carries no credentials and goes to the system opener.
  const open = pop.querySelector('button[title="Open https://github.com/ada/repo"]')!;
  await act(async () => {
    fireEvent.click(open);
    await flushMicrotasks();
  });
  expect(bridge.argsOf("plugin:opener|open_url")).toEqual([{ url: "https://github.com/ada/repo" }]);

  // The automatic draft covers every counted file.
  expect(bridge.argsOf("git_diff_paths")).toEqual([{ cwd: "/repo", paths: ["notes.txt", "src/a.ts"] }]);
  const ask = bridge.argsOf("llm_ask")[0] as { prompt: string; engine: string; cwd: string };
  expect(ask.engine).toBe("default");
  expect(ask.cwd).toBe("/repo");
  expect(ask.prompt).toContain("Files:\nnotes.txt\nsrc/a.ts\n\nDiff:\ndiff --git a/src/a.ts");
  const message = pop.querySelector(".gp-message") as HTMLTextAreaElement;
  expect(message.value).toBe("Update the parser");

  // Leave the notes out.
  fireEvent.click(pop.querySelectorAll(".gp-file input")[0]!);
  expect(button(pop, /Commit & Push/).textContent).toBe("Commit & Push 1 file");
  status = { ...dirty, ahead: 2, files: [dirty.files[1]!] };
  await act(async () => {
    fireEvent.click(button(pop, /Commit & Push/));
    await flushMicrotasks();
  });
  expect(bridge.argsOf("git_commit_paths")).toEqual([{ cwd: "/repo", paths: ["src/a.ts"], message: "Update the parser" }]);
  expect(bridge.argsOf("git_push")).toEqual([{ cwd: "/repo" }]);
  expect(container.querySelector(".gp-note")!.textContent).toBe("Committed 1 file · pushed");
});

it("unchecking every file disables both the commit and the draft; a remote that is no web address gives no link", async () => {
  const { container, bridge } = await openPill({
    git_status: dirty,
    git_numstat: [{ path: "src/a.ts", added: 1, removed: 1 }],
    git_remote_url: "/srv/git/repo.git",
    git_log_entries: [],
    git_diff_paths: "",
    llm_ask: "Tidy",
  });
  await act(async () => {
    fireEvent.click(container.querySelector(".gp-pill")!);
    await flushMicrotasks();
  });
  const pop = container.querySelector(".gp-pop") as HTMLElement;
  expect(pop.querySelector(".gp-name")!.textContent).toBe("repo");
  expect(button(pop, /↗/)).toBeUndefined();
  expect(pop.querySelector(".gp-none")!.textContent).toBe("No commits yet");
  fireEvent.click(pop.querySelector(".gp-check input")!);
  expect(button(pop, /Commit & Push/).textContent).toBe("Commit & Push 0 files");
  expect(button(pop, /Commit & Push/).hasAttribute("disabled")).toBe(true);
  expect((pop.querySelector('button[title="Regenerate message with AI"]') as HTMLButtonElement).disabled).toBe(true);
  expect(bridge.callsOf("git_commit_paths")).toEqual([]);
});

it("a push that fails after a good commit says so with files in the plural", async () => {
  const { container, bridge } = await openPill({
    git_status: dirty,
    git_numstat: [
      { path: "src/a.ts", added: 1, removed: 1 },
      { path: "notes.txt", added: 1, removed: 0 },
    ],
    git_remote_url: null,
    git_log_entries: [],
    git_diff_paths: "",
    llm_ask: "Tidy",
    git_commit_paths: "ok",
  });
  bridge.reject("git_push", "rejected: fetch first");
  await act(async () => {
    fireEvent.click(container.querySelector(".gp-pill")!);
    await flushMicrotasks();
  });
  const pop = container.querySelector(".gp-pop") as HTMLElement;
  fireEvent.click(pop.querySelectorAll(".gp-file input")[0]!);
  await act(async () => {
    fireEvent.click(button(pop, /Commit & Push 1 file/));
    await flushMicrotasks();
  });
  expect(container.querySelector(".gp-note")!.textContent).toBe("Committed 1 files · push failed: rejected: fetch first");
});
