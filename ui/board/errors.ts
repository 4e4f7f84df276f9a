// Error texts as the interface shows them.

export const GROQ_KEY_MESSAGE = "Add your Groq API key in Settings";

/** A string as it is; an object's `message` as text; anything else as text. Never throws. */
export function errorText(value: unknown): string {
  if (typeof value === "string") return value;
  try {
    if (typeof value === "object" && value !== null && "message" in value) {
      return String((value as { message: unknown }).message);
    }
    return String(value);
  } catch {
    return "unknown error";
  }
}

/** `errorText`, with a missing Groq key turned into the settings hint. */
export function friendlyError(value: unknown): string {
  const text = errorText(value);
  if (text.includes("GROQ_KEY_MISSING")) return GROQ_KEY_MESSAGE;
  return text;
}
