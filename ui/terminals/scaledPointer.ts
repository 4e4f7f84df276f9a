// Pointer places for terminals drawn under the board's zoom.
//
// xterm.js finds the cell under the pointer from the event's client position minus its screen
// element's box, divided by its cell size in CSS pixels. On the board a terminal is drawn scaled
// by the view's zoom, so those client pixels are not the terminal's own, and at any zoom but 1 a
// click, a selection or a reported mouse press lands on the wrong cell. The mouse events a
// terminal sees, and those of a press that began in one until its release, are given the place
// the pointer has in the terminal's own pixels: the same point of the terminal, measured as if
// it were drawn unscaled from its box's corner. Wheel events keep their place (the board zooms
// around the pointer).

const EVENTS = ["mousedown", "mousemove", "mouseup", "click", "dblclick", "auxclick", "contextmenu"];

export interface ScreenBox {
  left: number;
  top: number;
  scaleX: number;
  scaleY: number;
}

/** The client position, in a box's own pixels, of the point drawn at (x, y). */
export function unscaledPoint(x: number, y: number, box: ScreenBox): [number, number] {
  return [box.left + (x - box.left) / box.scaleX, box.top + (y - box.top) / box.scaleY];
}

/** Where an element is drawn and how much it is scaled; null when it is not laid out. */
export function screenBox(el: HTMLElement): ScreenBox | null {
  const r = el.getBoundingClientRect();
  const w = el.offsetWidth;
  const h = el.offsetHeight;
  if (!w || !h || !r.width || !r.height) return null;
  return { left: r.left, top: r.top, scaleX: r.width / w, scaleY: r.height / h };
}

const unscaled = (box: ScreenBox) => Math.abs(box.scaleX - 1) < 1e-3 && Math.abs(box.scaleY - 1) < 1e-3;

function screenOf(target: EventTarget | null): HTMLElement | null {
  if (!(target instanceof Element)) return null;
  return target.closest(".xterm")?.querySelector<HTMLElement>(".xterm-screen") ?? null;
}

function place(ev: MouseEvent, screen: HTMLElement): void {
  const box = screenBox(screen);
  if (!box || unscaled(box)) return;
  const [x, y] = unscaledPoint(ev.clientX, ev.clientY, box);
  const pageX = ev.pageX + (x - ev.clientX);
  const pageY = ev.pageY + (y - ev.clientY);
  for (const [name, value] of [
    ["clientX", x],
    ["clientY", y],
    ["x", x],
    ["y", y],
    ["pageX", pageX],
    ["pageY", pageY],
  ] as const)
    Object.defineProperty(ev, name, { value, configurable: true });
}

const installedOn = new WeakSet<Document>();

/** Installs the correction once per document, ahead of every other listener. */
export function installScaledPointer(doc: Document = document): void {
  if (installedOn.has(doc)) return;
  installedOn.add(doc);
  // The screen of a press that began in a terminal: its drag is measured against it until the
  // release, wherever the pointer goes.
  let pressed: HTMLElement | null = null;
  const handle = (ev: Event) => {
    const mouse = ev as MouseEvent;
    // A release outside the window never comes: a move with no button down ends the press.
    if (ev.type === "mousemove" && mouse.buttons === 0) pressed = null;
    const screen = pressed?.isConnected ? pressed : screenOf(ev.target);
    if (ev.type === "mousedown") pressed = screen;
    if (screen) place(mouse, screen);
    if (ev.type === "mouseup") pressed = null;
  };
  for (const type of EVENTS) doc.addEventListener(type, handle, { capture: true });
}
