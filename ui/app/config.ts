// Fixed addresses and defaults of the interface.

export const groqKeysPage = "https://console.groq.com/keys";
export const GROQ_KEY_PREFIX = "gsk_";
export const DEFAULT_GROQ_MODEL = "openai/gpt-oss-120b";
