import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { afterEach, expect, it } from "vitest";
import { ServicesProvider } from "../servicesContext";
import { flushMicrotasks } from "../testing/manualClock";
import { testServices } from "../testing/services";
import { SettingsPanel } from "./SettingsPanel";

afterEach(cleanup);

async function mount(settings: { engine: string; groqModel: string; hasGroqKey: boolean }) {
  const setup = testServices();
  setup.bridge
    .answer("llm_get_settings", settings)
    .answer("cli_detect", [
      { id: "claude", name: "claude", command: "claude", installed: true, path: "/usr/bin/claude" },
      { id: "codex", name: "codex", command: "codex", installed: false },
    ]);
  const view = render(
    <ServicesProvider services={setup.services}>
      <SettingsPanel onClose={() => setup.services.ui.getState().openDrawer(null)} />
    </ServicesProvider>,
  );
  await act(() => flushMicrotasks());
  return { ...setup, ...view };
}

it("marks detected CLIs, keeps … for the shell, and writes shortcuts with this platform's modifier", async () => {
  const { container } = await mount({ engine: "groq", groqModel: "openai/gpt-oss-120b", hasGroqKey: false });
  const rows = [...container.querySelectorAll(".cli-row")].map((r) => r.textContent);
  expect(rows).toHaveLength(13);
  expect(rows[0]).toBe("✓Claude Code/usr/bin/claude");
  expect(rows[1]).toBe("✗Codexcodex");
  expect(rows[12]).toBe("…Shell$SHELL");
  const shortcuts = [...container.querySelectorAll(".shortcuts > div")].map((r) => r.textContent);
  expect(shortcuts[0]).toBe("Ctrl+T new console");
  expect(shortcuts[3]).toBe("⇧ drag box select");
});

/** The application's own style sheets, in the order the entry script imports them. */
function appStyleSheets(): string {
  const entry = resolve(__dirname, "../main.tsx");
  const sheets = [...readFileSync(entry, "utf8").matchAll(/^import "(\.{1,2}\/[^"]+\.css)";$/gm)].map((m) => m[1]!);
  return sheets.map((f) => readFileSync(resolve(dirname(entry), f), "utf8")).join("\n");
}

it("draws the catalogue marks in the success, danger and faint colours", async () => {
  const style = document.createElement("style");
  style.textContent = appStyleSheets();
  document.head.appendChild(style);
  try {
    const { container } = await mount({ engine: "groq", groqModel: "", hasGroqKey: false });
    const color = (row: number) => getComputedStyle(container.querySelectorAll(".cli-row .cli-mark")[row]!).color;
    expect([color(0), color(1), color(12)]).toEqual(["var(--ok)", "var(--danger)", "var(--text-faint)"]);
  } finally {
    style.remove();
  }
});

it("saves a model only when it changed; a blank key cannot be saved; the test reply is trimmed", async () => {
  const { bridge, container } = await mount({ engine: "groq", groqModel: "openai/gpt-oss-120b", hasGroqKey: true });
  const model = container.querySelector("input.mono:not([type=password])") as HTMLInputElement;
  fireEvent.change(model, { target: { value: "   " } });
  fireEvent.blur(model);
  await act(() => flushMicrotasks());
  expect(bridge.callsOf("llm_set_settings")).toEqual([]);

  fireEvent.change(model, { target: { value: " llama-3 " } });
  fireEvent.blur(model);
  await act(() => flushMicrotasks());
  expect(bridge.argsOf("llm_set_settings")).toEqual([{ settings: { groqModel: "llama-3" } }]);

  const key = container.querySelector("input[type=password]") as HTMLInputElement;
  expect(key.placeholder).toBe("•••••••• (replace)");
  fireEvent.change(key, { target: { value: "   " } });
  expect((screen.getByText("Save") as HTMLButtonElement).disabled).toBe(true);

  bridge.answer("llm_test_groq", "  ok\n");
  await act(async () => {
    fireEvent.click(screen.getByText("Test"));
    await flushMicrotasks();
  });
  expect(container.querySelector(".llm-msg.ok")!.textContent).toBe("ok");
});

it("shows the command's own error text when the settings cannot be read", async () => {
  const setup = testServices();
  setup.bridge.reject("llm_get_settings", "GROQ_KEY_MISSING");
  const { container } = render(
    <ServicesProvider services={setup.services}>
      <SettingsPanel onClose={() => {}} />
    </ServicesProvider>,
  );
  await act(() => flushMicrotasks());
  expect(container.querySelector(".llm-msg.err")!.textContent).toBe("GROQ_KEY_MISSING");
});
