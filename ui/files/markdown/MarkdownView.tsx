import { useEffect, useMemo, useState, type MouseEvent } from "react";
import { loadedHighlighter, whenHighlighterLoaded } from "../highlight";
import { renderMarkdown } from "./render";
import { sanitizeHtml } from "./sanitize";

/** True once the shared highlighter has loaded; starts the load. */
export function useHighlighterReady(): boolean {
  const [ready, setReady] = useState(() => loadedHighlighter() !== null);
  useEffect(() => (ready ? undefined : whenHighlighterLoaded(() => setReady(true))), [ready]);
  return ready;
}

export interface SafeHtmlProps {
  /** HTML from anywhere; it is sanitised before it is inserted. */
  html: string;
  className?: string;
  onClick?(e: MouseEvent<HTMLDivElement>): void;
}

/** Inserts outside HTML into the page, sanitised. */
export function SafeHtml({ html, className, onClick }: SafeHtmlProps) {
  const clean = useMemo(() => sanitizeHtml(html), [html]);
  return <div className={className} onClick={onClick} dangerouslySetInnerHTML={{ __html: clean }} />;
}

export interface MarkdownViewProps {
  text: string;
  /** Wiki links on (default) or left as text. */
  wikiLinks?: boolean;
  className?: string;
  /** A click inside the page; links never navigate the window by themselves. */
  onClick?(e: MouseEvent<HTMLDivElement>): void;
}

/** A Markdown text rendered as a page (memoised on the text); re-coloured once the highlighter has loaded. */
export function MarkdownView({ text, wikiLinks = true, className, onClick }: MarkdownViewProps) {
  const ready = useHighlighterReady();
  // renderMarkdown sanitises; the HTML goes in as it comes out.
  const html = useMemo(() => renderMarkdown(text, { wikiLinks }), [text, wikiLinks, ready]);
  return (
    <div
      className={className ?? "st-md st-prose"}
      onClick={(e) => {
        // Nothing in a rendered page navigates the window.
        if (e.target instanceof Element && e.target.closest("a")) e.preventDefault();
        onClick?.(e);
      }}
      dangerouslySetInnerHTML={{ __html: html }}
    />
  );
}
