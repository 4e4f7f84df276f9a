// Drawn shapes, ink strokes and free text on the canvas.

import { placeholderShape } from "../studio/PlaceholderCard";
import type { FeatureModule } from "./types";

export const drawingModule: FeatureModule = {
  nodeTypes: {
    shape: placeholderShape("shape"),
    ink: placeholderShape("ink"),
    text: placeholderShape("text"),
  },
};
