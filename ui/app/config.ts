// Fixed addresses and defaults of the interface.

export const groqKeysPage = "https://console.groq.com/keys";
export const GROQ_KEY_PREFIX = "gsk_";
export const DEFAULT_GROQ_MODEL = "openai/gpt-oss-120b";

/** Where each agent CLI tells how to install it (the login shell needs none). */
export const cliInstallPages: Readonly<Record<string, string>> = {
  claude: "https://docs.anthropic.com/en/docs/claude-code/setup",
  codex: "https://github.com/openai/codex",
  gemini: "https://github.com/google-gemini/gemini-cli",
  opencode: "https://opencode.ai/docs/",
  aider: "https://aider.chat/docs/install.html",
  amp: "https://ampcode.com/manual",
  goose: "https://block.github.io/goose/docs/getting-started/installation",
  cursor: "https://cursor.com/cli",
  copilot: "https://github.com/github/copilot-cli",
  qwen: "https://github.com/QwenLM/qwen-code",
  crush: "https://github.com/charmbracelet/crush",
  droid: "https://docs.factory.ai/cli/getting-started/quickstart",
};
