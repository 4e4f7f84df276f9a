// Markdown documents as A4 PDF files: the rendered page is cut into pages by
// measuring its blocks, each page is photographed with html2canvas and placed
// as one image per PDF page with jsPDF, and the page's text is laid over the
// image as invisible text so that the file can be searched and copied from.
// jsPDF and html2canvas load on first use.

export const PAGE_HEIGHT = 1123;
export const SHEET_WIDTH = 794;
export const PAGE_INSET = 64;
export const CONTENT_WIDTH = SHEET_WIDTH - 2 * PAGE_INSET;
export const CONTENT_HEIGHT = PAGE_HEIGHT - 2 * PAGE_INSET;
const HEADING_ALLOWANCE = 120;
const LIST_ITEM_ALLOWANCE = 6;
const SCALE = 2;
const JPEG_QUALITY = 0.92;

const PAGE_BREAK_LINE = /^\s*(\\pagebreak|<!--\s*pagebreak\s*-->)\s*$/gm;
const PAGE_BREAK_HTML = '<div class="st-pagebreak"></div>';

/** Turns `\pagebreak` lines and `<!-- pagebreak -->` lines into page-break markers. */
export function insertPageBreaks(markdown: string): string {
  return markdown.replace(PAGE_BREAK_LINE, `\n${PAGE_BREAK_HTML}\n`);
}

/** The proposed file name: the name without a PDF extension and unsafe characters, plus ".pdf". */
export function pdfFileName(name: string | null | undefined): string {
  const bare = (name || "document")
    .replace(/\.pdf$/i, "")
    .replace(/[\\/:*?"<>|]+/g, "-")
    .trim();
  return `${bare || "document"}.pdf`;
}

/** An off-screen sheet with the paper look, removed by the caller. */
function createSheet(doc: Document, width: number, inset: number): HTMLElement {
  const sheet = doc.createElement("div");
  sheet.className = "st-md st-paper st-pdf-sheet";
  sheet.setAttribute("style", `position:fixed;left:-20000px;top:0;width:${width}px;overflow:visible;flex:none;`);
  if (inset > 0) {
    sheet.style.padding = `${inset}px`;
    sheet.style.minHeight = `${PAGE_HEIGHT}px`;
    sheet.style.boxSizing = "border-box";
  }
  doc.body.appendChild(sheet);
  return sheet;
}

/** Layout height of an element; tests pass their own. */
export type Measure = (el: Element) => number;

const layoutHeight: Measure = (el) => el.getBoundingClientRect().height;

function outerHeight(el: Element, measure: Measure): number {
  const cs = el.ownerDocument.defaultView?.getComputedStyle(el);
  const margin = (v: string | undefined) => parseFloat(v ?? "") || 0;
  return measure(el) + margin(cs?.marginTop) + margin(cs?.marginBottom);
}

const INLINE_TAGS = new Set([
  "A", "ABBR", "B", "BDI", "BDO", "BR", "CITE", "CODE", "DATA", "DEL", "DFN", "EM", "I", "IMG", "INS", "KBD",
  "MARK", "Q", "S", "SAMP", "SMALL", "SPAN", "STRONG", "SUB", "SUP", "TIME", "U", "VAR", "WBR", "INPUT",
]);

/**
 * Gathers each run of loose text and inline elements at the top level into a
 * paragraph, so that pages, which carry elements, carry that text too.
 */
export function wrapLooseInline(container: Element): void {
  const doc = container.ownerDocument;
  let run: Node[] = [];
  const flush = () => {
    if (run.some((n) => n.nodeType === Node.ELEMENT_NODE || (n.textContent ?? "").trim() !== "")) {
      const p = doc.createElement("p");
      container.insertBefore(p, run[0]!);
      for (const n of run) p.appendChild(n);
    }
    run = [];
  };
  for (const node of [...container.childNodes]) {
    const inline =
      node.nodeType === Node.TEXT_NODE || (node.nodeType === Node.ELEMENT_NODE && INLINE_TAGS.has((node as Element).tagName));
    if (inline) run.push(node);
    else flush();
  }
  flush();
}

/** The rendered document cut into pages of HTML (at least one). */
export function paginateHtml(html: string, measure: Measure = layoutHeight, doc: Document = document): string[] {
  const sheet = createSheet(doc, CONTENT_WIDTH, 0);
  try {
    sheet.innerHTML = html;
    wrapLooseInline(sheet);
    const blocks = [...sheet.children];
    const heights = new Map(blocks.map((el) => [el, outerHeight(el, measure)]));
    const pages: string[] = [];
    let page: string[] = [];
    let used = 0;
    const close = () => {
      pages.push(page.join(""));
      page = [];
      used = 0;
    };
    blocks.forEach((el, i) => {
      if (el.classList.contains("st-pagebreak")) {
        if (page.length > 0) close();
        used = 0;
        return;
      }
      const own = heights.get(el)!;
      const next = blocks[i + 1];
      const measured = /^H[1-4]$/.test(el.tagName) && next ? own + Math.min(HEADING_ALLOWANCE, heights.get(next)!) : own;
      const items = el.tagName === "UL" || el.tagName === "OL" ? [...el.children].filter((c) => c.tagName === "LI") : [];
      if (items.length > 1 && used + own > CONTENT_HEIGHT) {
        const ordered = el.tagName === "OL";
        const start = ordered ? parseInt(el.getAttribute("start") ?? "1", 10) || 1 : 1;
        let placed = 0;
        const freshCopy = () => {
          const copy = el.cloneNode(false) as HTMLElement;
          copy.style.marginTop = "0";
          if (ordered && placed > 0) copy.setAttribute("start", String(start + placed));
          return copy;
        };
        let copy = freshCopy();
        for (const item of items) {
          const h = measure(item) + LIST_ITEM_ALLOWANCE;
          if (used + h > CONTENT_HEIGHT && (copy.children.length > 0 || page.length > 0)) {
            if (copy.children.length > 0) page.push(copy.outerHTML);
            close();
            copy = freshCopy();
          }
          copy.appendChild(item.cloneNode(true));
          used += h;
          placed++;
        }
        if (copy.children.length > 0) page.push(copy.outerHTML);
        return;
      }
      if (used + measured > CONTENT_HEIGHT && page.length > 0) close();
      page.push(el.outerHTML);
      used += own;
    });
    if (page.length > 0 || pages.length === 0) pages.push(page.join(""));
    return pages;
  } finally {
    sheet.remove();
  }
}

interface TextRun {
  text: string;
  /** Position and size in sheet pixels. */
  x: number;
  y: number;
  width: number;
  fontPx: number;
}

// The standard PDF fonts only know Latin-1; other characters lose their marks
// or become blanks in the (invisible) text layer. The image shows them all.
function latin1(text: string): string {
  return text
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[\u2018\u2019]/g, "'")
    .replace(/[\u201c\u201d]/g, '"')
    .replace(/[\u2013\u2014]/g, "-")
    .replace(/[^\x20-\x7e\xa0-\xff]/g, " ");
}

/** Every visible text of the sheet with where it starts. */
function textRuns(sheet: HTMLElement): TextRun[] {
  const origin = sheet.getBoundingClientRect();
  const doc = sheet.ownerDocument;
  const walker = doc.createTreeWalker(sheet, NodeFilter.SHOW_TEXT);
  const runs: TextRun[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = (node.textContent ?? "").replace(/\s+/g, " ").trim();
    if (!text) continue;
    const range = doc.createRange();
    range.selectNodeContents(node);
    const rect = range.getClientRects()[0];
    if (!rect) continue;
    const parent = node.parentElement!;
    const fontPx = parseFloat(doc.defaultView!.getComputedStyle(parent).fontSize) || 15;
    runs.push({
      text: latin1(text),
      x: rect.left - origin.left,
      y: rect.top - origin.top,
      width: origin.width - PAGE_INSET - (rect.left - origin.left),
      fontPx,
    });
  }
  return runs;
}

/** The PDF file of a rendered document. */
export async function renderPdf(html: string, doc: Document = document): Promise<Uint8Array> {
  await doc.fonts?.ready;
  const pages = paginateHtml(html, layoutHeight, doc);
  const [{ jsPDF }, html2canvasModule] = await Promise.all([import("jspdf"), import("html2canvas")]);
  const html2canvas = html2canvasModule.default;
  const pdf = new jsPDF({ unit: "pt", format: "a4", orientation: "portrait", compress: true });
  const pageW = pdf.internal.pageSize.getWidth();
  const pageH = pdf.internal.pageSize.getHeight();
  const pt = pageW / SHEET_WIDTH;
  const sliceHeight = PAGE_HEIGHT * SCALE;
  let pdfPages = 0;
  for (const pageHtml of pages) {
    const sheet = createSheet(doc, SHEET_WIDTH, PAGE_INSET);
    try {
      sheet.innerHTML = pageHtml;
      const canvas = await html2canvas(sheet, {
        scale: SCALE,
        backgroundColor: "#ffffff",
        useCORS: true,
        logging: false,
        windowWidth: SHEET_WIDTH,
        // The sheet waits far off screen; in the capture's own copy of the page it stands at the origin.
        onclone: (_copy: Document, el: HTMLElement) => {
          el.style.left = "0px";
        },
      });
      const runs = textRuns(sheet);
      const firstPage = pdfPages;
      for (let top = 0; top < canvas.height - 2; top += sliceHeight) {
        const slice = doc.createElement("canvas");
        slice.width = canvas.width;
        slice.height = sliceHeight;
        const ctx = slice.getContext("2d")!;
        ctx.fillStyle = "#ffffff";
        ctx.fillRect(0, 0, slice.width, slice.height);
        const h = Math.min(sliceHeight, canvas.height - top);
        ctx.drawImage(canvas, 0, top, canvas.width, h, 0, 0, canvas.width, h);
        if (pdfPages > 0) pdf.addPage();
        pdfPages++;
        pdf.addImage(slice.toDataURL("image/jpeg", JPEG_QUALITY), "JPEG", 0, 0, pageW, pageH, undefined, "FAST");
      }
      // The text layer: each text where the image shows it, on the page of its slice.
      for (const run of runs) {
        const sliceIndex = Math.floor(run.y / PAGE_HEIGHT);
        const target = firstPage + sliceIndex + 1;
        if (target > pdfPages) continue;
        pdf.setPage(target);
        pdf.setFontSize(run.fontPx * pt);
        pdf.text(run.text, run.x * pt, (run.y - sliceIndex * PAGE_HEIGHT) * pt, {
          baseline: "top",
          renderingMode: "invisible",
          maxWidth: Math.max(run.width * pt, 20),
        });
      }
    } finally {
      sheet.remove();
    }
  }
  for (let i = 1; i <= pdfPages; i++) {
    pdf.setPage(i);
    pdf.setFontSize(8);
    pdf.setTextColor(150);
    pdf.text(`${i} / ${pdfPages}`, pageW / 2, pageH - 18, { align: "center" });
  }
  return new Uint8Array(pdf.output("arraybuffer"));
}

export interface ExportDeps {
  saveDialog(options: { defaultPath: string; filters: { name: string; extensions: string[] }[] }): Promise<string | null>;
  writeBytes(path: string, bytes: Uint8Array): Promise<unknown>;
  render?(html: string): Promise<Uint8Array>;
}

/** Asks where to save, renders and writes the PDF; null when the dialog was cancelled. */
export async function exportPdf(html: string, name: string, deps: ExportDeps): Promise<string | null> {
  const path = await deps.saveDialog({ defaultPath: pdfFileName(name), filters: [{ name: "PDF", extensions: ["pdf"] }] });
  if (!path) return null;
  const bytes = await (deps.render ?? renderPdf)(html);
  await deps.writeBytes(path, bytes);
  return path;
}

/** The export operations over the interface's command client. */
export function exportDepsOf(ipc: {
  saveDialog: ExportDeps["saveDialog"];
  fs: { writeBytes(path: string, bytes: Uint8Array): Promise<unknown> };
}): ExportDeps {
  return { saveDialog: (o) => ipc.saveDialog(o), writeBytes: (p, b) => ipc.fs.writeBytes(p, b) };
}
