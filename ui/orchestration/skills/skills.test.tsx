import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ServicesProvider } from "../../app/servicesContext";
import { seedBoard } from "../../app/testing/harness";
import { flushMicrotasks } from "../../app/testing/manualClock";
import { testServices } from "../../app/testing/services";
import type { DirEntry } from "../../app/ipc/types";
import { parseFrontMatter, scanSkills, skillText, yamlScalar } from "./skills";
import { SkillsPanel } from "./SkillsPanel";

afterEach(cleanup);

const ROOT = "/p/.claude/skills";
const FIXTURE: Record<string, string> = {
  [`${ROOT}/review/SKILL.md`]: "---\nname: review\ndescription: >-\n  Review a change\n  carefully\n---\n\n# Review\nSteps",
  [`${ROOT}/plain/SKILL.md`]: "Just a body",
  [`${ROOT}/evil/SKILL.md`]: "---\nname: \"ok\u001b[2J\rrm -rf ~\"\ndescription: x\n---\n",
  [`${ROOT}/bell\u0007/SKILL.md`]: "no front matter",
  [`${ROOT}/Ärger/SKILL.md`]: "---\nname: 'Ärger'\n---\n",
};

function fixtureFs(files: Record<string, string>) {
  const dirs = new Set(Object.keys(files).map((p) => p.slice(0, p.lastIndexOf("/"))));
  return {
    exists: async (p: string) => p === ROOT || dirs.has(p) || p in files,
    readDir: async (p: string): Promise<DirEntry[]> =>
      [...dirs]
        .filter((d) => d.startsWith(`${p}/`))
        .map((d) => ({ name: d.slice(p.length + 1), path: d, isDir: true, size: 0 })),
    readText: async (p: string) => {
      if (!(p in files)) throw `${p}: missing`;
      return files[p]!;
    },
  };
}

describe("skills", () => {
  it("scans a folder, leaving out names with control characters", async () => {
    const found = await scanSkills(fixtureFs(FIXTURE), ROOT, "project");
    expect(found.map((s) => [s.name, s.description])).toEqual([
      ["Ärger", ""],
      ["plain", ""],
      ["review", "Review a change carefully"],
    ]);
    expect(found.find((s) => s.name === "review")!.body).toBe("\n# Review\nSteps");
    expect(found.find((s) => s.name === "plain")!.body).toBe("Just a body");
    expect(await scanSkills(fixtureFs(FIXTURE), "/nowhere", "user")).toEqual([]);
  });

  it.each([
    ["---\nname: \"quoted\"\n---\nb", { name: "quoted" }, "b"],
    ["---\r\nname: 'lead\r\n---\r\nb", { name: "lead" }, "b"],
    ["---\nname: a\n  more\n---\n", { name: "a more" }, ""],
  ])("parses front matter of %j", (text, members, body) => {
    expect(parseFrontMatter(text)).toEqual({ members, body });
  });

  it("writes descriptions YAML can read back", () => {
    expect(yamlScalar("When: always\n  now")).toBe('"When: always now"');
    expect(yamlScalar("plain words")).toBe("plain words");
    expect(skillText("my-skill", "d", "")).toBe(
      "---\nname: my-skill\ndescription: d\n---\n\n# my-skill\n\nDescribe what this skill does and the steps to follow.\n",
    );
  });

  it("types a listed skill into the chosen console through the board's sanitised send", async () => {
    const t = testServices();
    seedBoard(t.services.board, {
      cwd: "/p",
      consoles: { c1: { id: "c1", name: "Ada", cliId: "claude", command: "claude", args: [], cwd: "/p", status: "idle" } as never },
    });
    const fs = fixtureFs(FIXTURE);
    t.bridge
      .handle("fs_exists", (a) => fs.exists((a as { path: string }).path))
      .handle("fs_read_dir", (a) => fs.readDir((a as { path: string }).path))
      .handle("fs_read_text", (a) => fs.readText((a as { path: string }).path))
      .answer("pty_write", null);
    const sent: [string, string, boolean | undefined][] = [];
    t.services.board.setState({
      sendToConsole: async (id: string, text: string, submit?: boolean) => {
        sent.push([id, text, submit]);
      },
    });
    const view = render(
      <ServicesProvider services={t.services}>
        <SkillsPanel onClose={() => {}} />
      </ServicesProvider>,
    );
    await act(() => flushMicrotasks());
    const names = [...view.container.querySelectorAll(".skills-name")].map((n) => n.textContent);
    expect(names).toEqual(["/Ärger", "/plain", "/review"]);
    const row = view.container.querySelector('[data-skill="review"]')!;
    fireEvent.change(row.querySelector("select")!, { target: { value: "c1" } });
    await act(() => flushMicrotasks());
    expect(sent).toEqual([["c1", "/review", false]]);
    expect(view.container.textContent).toContain("/review typed in the agent (press Enter there to run)");
  });
});
