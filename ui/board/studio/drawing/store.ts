// The page's one drawing style store, kept in the web view's local storage.

import { createDrawingStyleStore } from "./styles";

function pageStorage() {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export const drawingStyles = createDrawingStyleStore(pageStorage());
