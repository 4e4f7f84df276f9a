// The canvas's own two node types, under the names the canvas registers them by.

export { TerminalCard as TerminalPlaceholder } from "./TerminalCard";
export { TeamFrame as TeamFramePlaceholder } from "./TeamFrame";
