// Text typed into a terminal as a bracketed paste.

const PASTE_START = "\x1b[200~";
const PASTE_END = "\x1b[201~";

/**
 * Removes what pasted text must never carry into a terminal: the paste
 * markers (7- and 8-bit forms) and every C0 and C1 control character but
 * TAB, CR and LF, as well as DEL. What is left can neither end a bracketed
 * paste early nor type keystrokes of its own.
 */
export function stripPasteControls(text: string): string {
  return text.replace(/(?:\x1b\[|\x9b)20[01]~/g, "").replace(/[\x00-\x08\x0b\x0c\x0e-\x1f\x7f-\x9f]/g, "");
}

/**
 * Makes outside text safe to wrap in paste markers: `stripPasteControls`,
 * and CR and CRLF line ends become LF.
 */
export function sanitizePasteText(text: string): string {
  return stripPasteControls(text).replace(/\r\n?/g, "\n");
}

export function bracketedPaste(text: string): string {
  return PASTE_START + sanitizePasteText(text) + PASTE_END;
}
