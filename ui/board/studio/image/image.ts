// Importing a picture into an image card and the card's ink strokes.

export const MAX_IMAGE_SIDE = 1800;
export const inkColors = ["#f97316", "#facc15", "#4ade80", "#60a5fa", "#ffffff"] as const;
export const DEFAULT_INK = inkColors[0];
/** Stroke widths are given for a picture shown 600 pixels wide. */
export const INK_REFERENCE_WIDTH = 600;

export interface InkStroke {
  color: string;
  width: number;
  points: [number, number][];
}

export interface ImageData extends Record<string, unknown> {
  src?: string;
  strokes?: InkStroke[];
  ink?: boolean;
  inkColor?: string;
  title?: string;
}

export const NOT_AN_IMAGE = "Not an image";
export const UNREADABLE_IMAGE = "This image could not be read";

export interface ImageCodec {
  readAsDataUrl(file: Blob): Promise<string>;
  /** The picture's natural size, or null when it cannot be decoded. */
  decode(dataUrl: string): Promise<{ width: number; height: number } | null>;
  /** The picture redrawn at the given size and encoded as the given type. */
  reencode(dataUrl: string, width: number, height: number, type: "image/png" | "image/jpeg"): Promise<string>;
}

/** The stored picture and its size in pixels (0 by 0 when the decoder could not tell). */
export type ImportResult = { src: string; width: number; height: number } | { error: string };

export function isImageFile(file: { type: string } | null | undefined): boolean {
  return !!file && file.type.startsWith("image/");
}

/** The size a picture is stored at: its longer side at most MAX_IMAGE_SIDE. */
export function storedSize(width: number, height: number): { width: number; height: number } | null {
  const longer = Math.max(width, height);
  if (!(longer > MAX_IMAGE_SIDE)) return null;
  const k = MAX_IMAGE_SIDE / longer;
  return { width: Math.round(width * k), height: Math.round(height * k) };
}

/**
 * Reads an image file into the data URL the card stores, scaled down to
 * MAX_IMAGE_SIDE (SVG and GIF keep their form). A file that is no image or
 * that cannot be decoded is refused, so nothing unreadable lands in the board.
 */
export async function importImage(file: Blob, codec: ImageCodec): Promise<ImportResult> {
  if (!isImageFile(file)) return { error: NOT_AN_IMAGE };
  let url: string;
  try {
    url = await codec.readAsDataUrl(file);
  } catch {
    return { error: UNREADABLE_IMAGE };
  }
  if (!url.startsWith("data:image/")) return { error: UNREADABLE_IMAGE };
  const size = await codec.decode(url).catch(() => null);
  if (!size) return { error: UNREADABLE_IMAGE };
  const asIs = { src: url, width: size.width, height: size.height };
  if (url.startsWith("data:image/svg") || url.startsWith("data:image/gif")) return asIs;
  const target = size.width > 0 && size.height > 0 ? storedSize(size.width, size.height) : null;
  if (!target) return asIs;
  const type = url.startsWith("data:image/png") ? "image/png" : "image/jpeg";
  try {
    return { src: await codec.reencode(url, target.width, target.height, type), ...target };
  } catch {
    return { error: UNREADABLE_IMAGE };
  }
}

/** The first image among pasted or dropped files (null when there is none). */
export function firstImageFile(files: Iterable<File | null>): File | null {
  for (const f of files) if (isImageFile(f)) return f;
  return null;
}

/** The files of a clipboard paste, in order. */
export function pastedFiles(data: Pick<DataTransfer, "items"> | null): File[] {
  if (!data?.items) return [];
  const out: File[] = [];
  for (const item of Array.from(data.items)) {
    if (item.kind === "file" && item.type.startsWith("image/")) {
      const f = item.getAsFile();
      if (f) out.push(f);
    }
  }
  return out;
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Where a picture shows when fitted whole and centred into a box. */
export function containRect(box: { width: number; height: number }, natural: { width: number; height: number }): Rect {
  if (natural.width <= 0 || natural.height <= 0) return { left: 0, top: 0, width: 0, height: 0 };
  const scale = Math.min(box.width / natural.width, box.height / natural.height);
  const width = natural.width * scale;
  const height = natural.height * scale;
  return { left: (box.width - width) / 2, top: (box.height - height) / 2, width, height };
}

const round4 = (v: number) => Math.round(v * 10_000) / 10_000;

export function roundPoints(points: [number, number][]): [number, number][] {
  return points.map(([x, y]) => [round4(x), round4(y)]);
}

/** A pointer position as fractions of the surface, clamped to 0..1. */
export function surfacePoint(x: number, y: number, rect: Rect): [number, number] {
  const fx = rect.width > 0 ? (x - rect.left) / rect.width : 0;
  const fy = rect.height > 0 ? (y - rect.top) / rect.height : 0;
  return [Math.min(1, Math.max(0, fx)), Math.min(1, Math.max(0, fy))];
}

/** Draws strokes onto a 2-D context sized to the shown picture (CSS pixels). */
export function drawStrokes(ctx: CanvasRenderingContext2D, strokes: InkStroke[], width: number, height: number): void {
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  for (const s of strokes) {
    if (s.points.length === 0) continue;
    ctx.strokeStyle = s.color;
    ctx.lineWidth = (s.width * Math.max(width, 1)) / INK_REFERENCE_WIDTH;
    ctx.beginPath();
    const [x0, y0] = s.points[0]!;
    ctx.moveTo(x0 * width, y0 * height);
    if (s.points.length === 1) ctx.lineTo(x0 * width + 0.1, y0 * height);
    for (const [x, y] of s.points.slice(1)) ctx.lineTo(x * width, y * height);
    ctx.stroke();
  }
}

/** The browser's codec: a file reader, an <img> to decode and a canvas to re-encode. */
export const browserCodec: ImageCodec = {
  readAsDataUrl: (file) =>
    new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(file);
    }),
  decode: (dataUrl) =>
    new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve(img.naturalWidth > 0 || dataUrl.startsWith("data:image/svg") ? { width: img.naturalWidth, height: img.naturalHeight } : null);
      img.onerror = () => resolve(null);
      img.src = dataUrl;
    }),
  reencode: (dataUrl, width, height, type) =>
    new Promise((resolve, reject) => {
      const img = new Image();
      img.onload = () => {
        const canvas = document.createElement("canvas");
        canvas.width = width;
        canvas.height = height;
        const ctx = canvas.getContext("2d");
        if (!ctx) return reject(new Error("no canvas"));
        ctx.drawImage(img, 0, 0, width, height);
        resolve(canvas.toDataURL(type, type === "image/jpeg" ? 0.9 : undefined));
      };
      img.onerror = () => reject(new Error("decode failed"));
      img.src = dataUrl;
    }),
};

/**
 * The codec the image card and the board's image drops use; tests swap it for one that needs no
 * real decoder. It lives here, not with the card, so that the board's drop handling does not
 * bring the card's code into the interface's first script.
 */
export const imageCardCodec: { current: ImageCodec } = { current: browserCodec };
