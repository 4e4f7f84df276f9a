// The fixed box that collects every error nobody handled.

export const FATAL_ERROR_ID = "fatal-error";

const BOX_STYLE = [
  "position:fixed",
  "left:12px",
  "right:12px",
  "bottom:12px",
  "max-height:40vh",
  "overflow:auto",
  "z-index:99999",
  "background:#2a0f0f",
  "color:#fca5a5",
  "border:1px solid #f87171",
  "border-radius:8px",
  "padding:10px",
  "margin:0",
  "font:12px/1.4 Menlo, monospace",
  "white-space:pre-wrap",
].join(";");

export function showFatalError(text: string, doc: Document = document): void {
  let box = doc.getElementById(FATAL_ERROR_ID);
  if (!box) {
    box = doc.createElement("pre");
    box.id = FATAL_ERROR_ID;
    box.setAttribute("style", BOX_STYLE);
    box.title = "Click to dismiss";
    const el = box;
    box.addEventListener("click", () => el.remove());
    doc.body.appendChild(box);
  }
  box.textContent = (box.textContent ?? "") + text + "\n";
}

function describeRejection(reason: unknown): string {
  if (reason && typeof reason === "object" && "stack" in reason && (reason as { stack?: unknown }).stack) {
    return String((reason as { stack: unknown }).stack);
  }
  return String(reason);
}

/**
 * The engine's notice that some resize observations wait for the next frame (a layout that
 * changed sizes again while observers ran). It comes as a window error with no error object,
 * but nothing failed: the observations are delivered with the next frame.
 */
function isResizeObserverNotice(e: ErrorEvent): boolean {
  return !e.error && /^ResizeObserver loop (completed with undelivered notifications|limit exceeded)/.test(e.message ?? "");
}

/** Sends every window error and unhandled rejection to the box. */
export function installErrorHandlers(win: Window = window): void {
  win.addEventListener("error", (e: ErrorEvent) => {
    if (isResizeObserverNotice(e)) return;
    const stack = (e.error as { stack?: string } | undefined)?.stack ?? "";
    showFatalError(`Error: ${e.message}\n${stack}`, win.document);
  });
  win.addEventListener("unhandledrejection", (e: PromiseRejectionEvent) => {
    showFatalError(`Unhandled: ${describeRejection(e.reason)}`, win.document);
  });
}
