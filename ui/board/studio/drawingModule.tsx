// Drawn shapes, ink strokes and free text on the canvas. They keep the layer
// they are stored with and drag as a whole; the drawing tools themselves are
// on the left rail (the canvas's drawing layer), not rail tools.

import type { CardDefinition } from "../features/cards";
import type { FeatureModule, NodeComponent } from "../features/types";
import { InkNode, ShapeNode, TextNode } from "./drawing/nodes";

const drawn = (type: string, component: NodeComponent): CardDefinition => ({ type, component, layer: "stored" });

export function createDrawingModule(): FeatureModule {
  return { id: "drawing", cards: [drawn("shape", ShapeNode), drawn("ink", InkNode), drawn("text", TextNode)] };
}
