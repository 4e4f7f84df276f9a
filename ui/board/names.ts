// The board's fixed vocabulary: default console names, team roles, presets.
// Role and preset prompts reach the agents word for word.

import type { TeamPreset } from "./types";

export const defaultAgentNames: readonly string[] = [
  "Pip", "Otto", "Dax", "Maya", "Juno", "Ada", "Nova", "Remy", "Iris", "Kai",
  "Luna", "Milo", "Zoe", "Finn", "Cleo", "Hugo", "Nina", "Theo", "Ivy", "Leo",
];

export interface TeamRole {
  id: string;
  name: string;
  color: string;
  role: string;
  rolePrompt: string;
}

export const teamRoles: readonly TeamRole[] = [
  {
    id: "frontend",
    name: "FRONTEND",
    color: "#60a5fa",
    role: "UI, components, styling",
    rolePrompt:
      "You are on the FRONTEND team. You own the UI: components, styling, client state and accessibility. Keep changes focused, match the existing design system, and verify the UI builds.",
  },
  {
    id: "backend",
    name: "BACKEND",
    color: "#22c55e",
    role: "API, data, server logic",
    rolePrompt:
      "You are on the BACKEND team. You own APIs, data models, persistence and server logic. Keep interfaces stable, validate inputs, and add or update tests for what you change.",
  },
  {
    id: "testers",
    name: "TESTERS",
    color: "#eab308",
    role: "Tests and QA",
    rolePrompt:
      "You are on the TESTERS team. Write and run tests, reproduce bugs, and report failures with exact steps. Prefer small, deterministic tests; do not change product code unless asked.",
  },
  {
    id: "reviewers",
    name: "REVIEWERS",
    color: "#a855f7",
    role: "Code review",
    rolePrompt:
      "You are on the REVIEWERS team. Review recent changes for correctness bugs, regressions and risky edge cases. Report concrete findings with file and line; do not rewrite code unless asked.",
  },
  {
    id: "design",
    name: "DESIGN",
    color: "#ec4899",
    role: "UX and visual design",
    rolePrompt:
      "You are on the DESIGN team. Improve UX and visual polish: layout, spacing, typography, color and interaction states. Stay consistent with the existing design tokens.",
  },
  {
    id: "docs",
    name: "DOCS",
    color: "#14b8a6",
    role: "Documentation",
    rolePrompt:
      "You are on the DOCS team. Keep README, guides and code comments accurate and concise. Document behavior that actually exists; ask when something is unclear.",
  },
  {
    id: "security",
    name: "SECURITY",
    color: "#ef4444",
    role: "Security review",
    rolePrompt:
      "You are on the SECURITY team. Audit for vulnerabilities: injection, auth, secrets, unsafe deserialization, dependency risks. Report severity and a concrete fix for each finding.",
  },
  { id: "general", name: "GENERAL", color: "#f97316", role: "General purpose", rolePrompt: "" },
];

export const builtinPresets: readonly TeamPreset[] = [
  {
    id: "fullstack",
    name: "Full-stack squad (8)",
    teams: [
      {
        name: "BACKEND",
        role: "API, data, server logic",
        count: 2,
        cliId: "claude",
        color: "#f97316",
        rolePrompt: "You are on the BACKEND team. Own server code, APIs and data. Coordinate via small focused changes.",
      },
      {
        name: "FRONTEND",
        role: "UI and client code",
        count: 2,
        cliId: "claude",
        color: "#fb923c",
        rolePrompt: "You are on the FRONTEND team. Own UI components and client logic.",
      },
      {
        name: "REVIEWERS",
        role: "Code review",
        count: 2,
        cliId: "claude",
        color: "#fdba74",
        rolePrompt: "You are a REVIEWER. Review recent changes (git diff), point out bugs, never rewrite large parts yourself.",
      },
      {
        name: "TESTERS",
        role: "Tests and QA",
        count: 2,
        cliId: "claude",
        color: "#ea580c",
        rolePrompt: "You are a TESTER. Write and run tests, report failures precisely.",
      },
    ],
  },
  {
    id: "duo",
    name: "Builder + Reviewer",
    teams: [
      { name: "BUILD", role: "Implement", count: 1, cliId: "claude", color: "#f97316", rolePrompt: "You implement the requested features." },
      { name: "REVIEW", role: "Review", count: 1, cliId: "claude", color: "#fdba74", rolePrompt: "You review the builder's changes and report issues." },
    ],
  },
];

/** A fresh copy of the built-in presets, so the store never shares the constants. */
export function freshBuiltinPresets(): TeamPreset[] {
  return builtinPresets.map((p) => ({ ...p, teams: p.teams.map((t) => ({ ...t })) }));
}
