// Drawn shapes, ink strokes and free text on the canvas. They keep the layer
// they are stored with and drag as a whole; the drawing tools themselves are
// on the left rail (the canvas's drawing layer), not rail tools.

import type { CardDefinition } from "../features/cards";
import type { FeatureModule } from "../features/types";
import { placeholderShape } from "./PlaceholderCard";

const drawn = (type: string): CardDefinition => ({ type, component: placeholderShape(type), layer: "stored" });

export function createDrawingModule(): FeatureModule {
  return { id: "drawing", cards: [drawn("shape"), drawn("ink"), drawn("text")] };
}
