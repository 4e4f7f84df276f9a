import { useState } from "react";
import { useServices } from "../../app/servicesContext";
import { errorText, fileSlug } from "../../board/studio/helpers";
import { renderMarkdown } from "../markdown/render";
import { exportDepsOf, exportPdf, insertPageBreaks } from "./pdf";

export interface PdfButtonProps {
  text: string;
  name: string;
  onMessage(message: string): void;
  className?: string;
}

/** Exports a Markdown text as a PDF file the user picks. */
export function PdfButton({ text, name, onMessage, className }: PdfButtonProps) {
  const { ipc } = useServices();
  const [busy, setBusy] = useState(false);
  const run = async () => {
    setBusy(true);
    try {
      const html = renderMarkdown(insertPageBreaks(text), { wikiLinks: false });
      const path = await exportPdf(html, fileSlug(name), exportDepsOf(ipc));
      if (path) onMessage(`Saved ${path}`);
    } catch (err) {
      onMessage(`PDF failed: ${errorText(err)}`);
    } finally {
      setBusy(false);
    }
  };
  return (
    <button
      type="button"
      className={`st-btn small nodrag${className ? ` ${className}` : ""}`}
      title="Export PDF"
      disabled={busy || text.trim() === ""}
      onClick={() => void run()}
    >
      {busy ? "PDF…" : "PDF"}
    </button>
  );
}
