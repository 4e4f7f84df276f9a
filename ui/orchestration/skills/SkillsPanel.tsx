// The "Skills" drawer panel: the user's and the project's Claude Code skills,
// a form for new ones, and a way to type a skill's command into an agent.

import { useCallback, useEffect, useState } from "react";
import { useBoard, useServices } from "../../app/servicesContext";
import type { PanelProps } from "../../board/features/types";
import { slugOf } from "../../board/geometry";
import { ConsoleSelect } from "../../board/studio/ConsoleSelect";
import { baseName, errorText, joinPath } from "../../board/studio/helpers";
import { useActiveCwd, useFlash } from "../../board/studio/hooks";
import { MarkdownView } from "../../files/markdown/MarkdownView";
import { matchesFilter, scanSkills, SKILLS_FOLDER, skillText, type SkillEntry, type SkillScope } from "./skills";
import "./skills.css";

export function SkillsPanel({ onClose }: PanelProps) {
  const { ipc, board } = useServices();
  const storeHome = useBoard((s) => s.homeDir);
  const [askedHome, setAskedHome] = useState("");
  const home = storeHome || askedHome;
  const active = useActiveCwd();
  const userFolder = home ? joinPath(home, SKILLS_FOLDER) : "";
  const projectFolder = active && active !== home ? joinPath(active, SKILLS_FOLDER) : "";
  const [entries, setEntries] = useState<SkillEntry[]>([]);
  const [scanning, setScanning] = useState(false);
  const [selected, setSelected] = useState("");
  const [filter, setFilter] = useState("");
  const [formOpen, setFormOpen] = useState(false);
  const [form, setForm] = useState({ name: "", description: "", body: "", scope: "user" as SkillScope });
  const [flash, setFlash] = useFlash();

  useEffect(() => {
    if (storeHome) return;
    let live = true;
    ipc.fs.homeDir().then(
      (h) => live && setAskedHome(h),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [ipc, storeHome]);

  const rescan = useCallback(async () => {
    setScanning(true);
    const [project, user] = await Promise.all([
      projectFolder ? scanSkills(ipc.fs, projectFolder, "project") : Promise.resolve([]),
      userFolder ? scanSkills(ipc.fs, userFolder, "user") : Promise.resolve([]),
    ]);
    setEntries([...project, ...user]);
    setScanning(false);
  }, [ipc, projectFolder, userFolder]);
  useEffect(() => {
    void rescan();
  }, [rescan]);

  const slug = slugOf(form.name, "");
  const target = form.scope === "project" ? projectFolder : userFolder;
  const create = async () => {
    if (!slug || form.description.trim() === "") {
      setFlash("Name and description are required");
      return;
    }
    if (!target) {
      setFlash("No folder for that scope");
      return;
    }
    const path = joinPath(joinPath(target, slug), "SKILL.md");
    const there = await ipc.fs.exists(path).catch(() => false);
    if (there && !window.confirm(`${path} exists. Overwrite?`)) return;
    try {
      await ipc.fs.writeText(path, skillText(slug, form.description, form.body));
      setFlash(`Created ${path}`);
      setFormOpen(false);
      setForm((f) => ({ ...f, name: "", description: "", body: "" }));
      await rescan();
      setSelected(path);
    } catch (err) {
      setFlash(`Failed: ${errorText(err)}`);
    }
  };

  const useIn = async (consoleId: string, entry: SkillEntry) => {
    try {
      await board.getState().sendToConsole(consoleId, `/${entry.name}`, false);
      setFlash(`/${entry.name} typed in the agent (press Enter there to run)`);
    } catch (err) {
      setFlash(errorText(err));
    }
  };

  const shown = entries.filter((e) => matchesFilter(e, filter));
  const chosen = entries.find((e) => e.path === selected);

  return (
    <div className="skills-panel" data-testid="skills-panel">
      <div className="panel-head">
        <span className="panel-title">✦ Skills</span>
        <div className="skills-head-actions">
          <button type="button" className="st-btn small" title="Rescan" disabled={scanning} onClick={() => void rescan()}>
            ↻
          </button>
          <button type="button" className="st-btn small" onClick={() => setFormOpen((o) => !o)}>
            + New skill
          </button>
          <button type="button" className="icon-btn" title="Close" onClick={onClose}>
            ×
          </button>
        </div>
      </div>
      {flash && <div className="st-flash">{flash}</div>}
      {formOpen && (
        <div className="skills-form">
          <input placeholder="skill-name" value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />
          <select value={form.scope} onChange={(e) => setForm({ ...form, scope: e.target.value as SkillScope })}>
            <option value="user">User (~/.claude)</option>
            {projectFolder && <option value="project">Project ({baseName(active)})</option>}
          </select>
          <input
            placeholder="Description — when should Claude use this skill?"
            value={form.description}
            onChange={(e) => setForm({ ...form, description: e.target.value })}
          />
          <textarea
            rows={8}
            placeholder="Skill instructions (markdown)"
            value={form.body}
            onChange={(e) => setForm({ ...form, body: e.target.value })}
          />
          <div className="skills-dim">
            → {target || "?"}/{slug || "name"}/SKILL.md
          </div>
          <div className="skills-row">
            <button type="button" className="st-btn small" onClick={() => setFormOpen(false)}>
              Cancel
            </button>
            <button type="button" className="st-btn small primary" onClick={() => void create()}>
              Create
            </button>
          </div>
        </div>
      )}
      <input className="skills-filter" placeholder="Filter skills…" value={filter} onChange={(e) => setFilter(e.target.value)} />
      <div className="skills-list">
        {scanning && entries.length === 0 ? (
          <div className="skills-dim">Scanning…</div>
        ) : entries.length === 0 ? (
          <div className="skills-dim">
            No skills found in {userFolder || "~/.claude/skills"}
            {projectFolder ? ` or ${projectFolder}` : ""}.
          </div>
        ) : (
          shown.map((e) => (
            <div
              key={e.path}
              className={`skills-item${e.path === selected ? " active" : ""}`}
              data-skill={e.name}
              onClick={() => setSelected((s) => (s === e.path ? "" : e.path))}
            >
              <div className="skills-row">
                <span className="skills-name">/{e.name}</span>
                <span className={`skills-badge${e.scope === "project" ? " project" : ""}`}>{e.scope}</span>
                <span className="st-grow" />
                <span onClick={(ev) => ev.stopPropagation()}>
                  <ConsoleSelect label="Use in agent ▾" onPick={(id) => void useIn(id, e)} />
                </span>
              </div>
              <div className="skills-desc">{e.description}</div>
            </div>
          ))
        )}
      </div>
      {chosen && (
        <div className="skills-detail">
          <div className="skills-dim skills-path" title={chosen.path}>
            {chosen.path}
          </div>
          <MarkdownView text={chosen.body} wikiLinks={false} />
        </div>
      )}
    </div>
  );
}
