// Text typed into a terminal as a bracketed paste.

const PASTE_START = "\x1b[200~";
const PASTE_END = "\x1b[201~";

/**
 * Makes outside text safe to wrap in paste markers: the markers themselves
 * (7- and 8-bit forms) and every C0 and C1 control character but TAB and LF
 * are removed, as is DEL; CR and CRLF line ends become LF. Such text can
 * neither end the paste early nor type keystrokes of its own.
 */
export function sanitizePasteText(text: string): string {
  return text
    .replace(/(?:\x1b\[|\x9b)20[01]~/g, "")
    .replace(/\r\n?/g, "\n")
    .replace(/[\x00-\x08\x0b-\x1f\x7f-\x9f]/g, "");
}

export function bracketedPaste(text: string): string {
  return PASTE_START + sanitizePasteText(text) + PASTE_END;
}
