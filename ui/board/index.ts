// The board's public surface for the other parts of the interface.

export * from "./types";
export { createBoardStore, consoleList, teamConsoleList, selectActiveConsoles, shownWorkspace } from "./boardStore";
export type { BoardState, BoardStore, AddConsoleFields, LoopFields } from "./boardStore";
export { createPlacement, freeNames } from "./placement";
export type { Placement, SpawnRequest, TeamSpec } from "./placement";
export { gridPositions, teamGridPositions, teamColumns, nodeSize, agentSlug, folderName, CARD_W, CARD_H } from "./geometry";
export { defaultAgentNames, teamRoles, builtinPresets } from "./names";
export type { TeamRole } from "./names";
export { newId, ID_LEN, SHORT_ID_LEN, STREAM_ID_LEN } from "./ids";
export { sanitizePasteText, stripPasteControls, bracketedPaste } from "./paste";
export { createUiStore } from "./uiStore";
export type { UiState, UiStore } from "./uiStore";
export { addStudioNode } from "./features/studioNodes";
export type { FeatureModule, FeatureRegistry, RailTool, CommandHandler, PanelProps, ModuleDeps, Slot } from "./features/types";
export type { CardDefinition, CardTool, CardRailEntry } from "./features/cards";
export { StudioCardFrame } from "./studio/StudioCardFrame";
export { ConsoleSelect } from "./studio/ConsoleSelect";
export { ErrorBanner, ErrorBanner as GroqKeyBanner } from "./studio/ErrorBanner";
export { useActiveCwd, useActiveCwd as activeFolder, useActiveConsoles, useFlash } from "./studio/hooks";
export {
  activeCwdOf,
  baseName,
  baseName as studioBaseName,
  defaultNodePosition,
  errorText,
  errorText as errorMessage,
  extractFencedBlock,
  fileSlug,
  fileSlug as slugify,
  formatCount,
  formatCount as compactNumber,
  friendlyError,
  joinPath,
  relativePath,
  GROQ_KEY_MESSAGE,
} from "./studio/helpers";
export { TeamComposer, CliGlyph } from "./TeamComposer";
export { cliGlyphs, cliShortName, teamColors } from "./composer";
