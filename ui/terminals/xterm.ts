// The page's terminal emulator: xterm.js with the fit, web-links and
// Unicode 11 add-ons.

import "@xterm/xterm/css/xterm.css";
import "./terminals.css";
import { Terminal } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import { Unicode11Addon } from "@xterm/addon-unicode11";
import { WebLinksAddon } from "@xterm/addon-web-links";
import { TERMINAL_OPTIONS, type CreatedTerminal } from "./emulator";
import { installScaledPointer } from "./scaledPointer";

export function createXterm(): CreatedTerminal {
  installScaledPointer();
  const term = new Terminal({ ...TERMINAL_OPTIONS, theme: { ...TERMINAL_OPTIONS.theme } });
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.loadAddon(new WebLinksAddon());
  term.loadAddon(new Unicode11Addon());
  term.unicode.activeVersion = "11";
  return { term, fit };
}
