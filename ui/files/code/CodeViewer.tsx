// The viewer of both code cards: a line-number gutter, the highlighted text
// and, on top, a transparent text box holding the real text.

import { useDeferredValue, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { loadHighlighter, loadedHighlighter, type HLJSApi } from "../highlight";
import { highlightedHtml } from "./codeText";
import { lineCount } from "./language";

/** highlight.js once it has loaded (null until then). */
export function useHighlighter(): HLJSApi | null {
  const [hljs, setHljs] = useState<HLJSApi | null>(loadedHighlighter);
  useEffect(() => {
    if (hljs) return;
    let live = true;
    loadHighlighter().then(
      (h) => live && setHljs(h),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [hljs]);
  return hljs;
}

export interface CodeViewerProps {
  path: string;
  text: string;
  editable: boolean;
  onChange?: (text: string) => void;
  onSave?: () => void;
}

export function CodeViewer({ path, text, editable, onChange, onSave }: CodeViewerProps) {
  const hljs = useHighlighter();
  const deferred = useDeferredValue(text);
  // highlight.js escapes the text it is given; everything else is escaped here.
  const html = useMemo(() => highlightedHtml(hljs, deferred, path), [hljs, deferred, path]);
  const numbers = useMemo(
    () => Array.from({ length: lineCount(deferred) }, (_, i) => String(i + 1)).join("\n"),
    [deferred],
  );
  const gutter = useRef<HTMLDivElement>(null);
  const code = useRef<HTMLPreElement>(null);

  const onScroll = (e: React.UIEvent<HTMLTextAreaElement>) => {
    const { scrollTop, scrollLeft } = e.currentTarget;
    if (gutter.current) gutter.current.style.transform = `translateY(${-scrollTop}px)`;
    if (code.current) code.current.style.transform = `translate(${-scrollLeft}px, ${-scrollTop}px)`;
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    // Keys typed here are the editor's, never the canvas's shortcuts.
    e.stopPropagation();
    if ((e.metaKey || e.ctrlKey) && !e.altKey && e.key.toLowerCase() === "s") {
      e.preventDefault();
      onSave?.();
      return;
    }
    if (editable && e.key === "Tab" && !e.shiftKey && !e.metaKey && !e.ctrlKey && !e.altKey) {
      e.preventDefault();
      const el = e.currentTarget;
      const { selectionStart: a, selectionEnd: b, value } = el;
      const next = `${value.slice(0, a)}  ${value.slice(b)}`;
      onChange?.(next);
      requestAnimationFrame(() => {
        el.selectionStart = el.selectionEnd = a + 2;
      });
    }
  };

  return (
    <div className="cv nodrag nowheel">
      <div className="cv-gutter" aria-hidden="true">
        <div ref={gutter} className="cv-gutter-inner">
          {numbers}
        </div>
      </div>
      <div className="cv-main">
        <pre ref={code} className="cv-code hljs" aria-hidden="true">
          <code dangerouslySetInnerHTML={{ __html: `${html}\n` }} />
        </pre>
        <textarea
          className="cv-input"
          value={text}
          readOnly={!editable}
          spellCheck={false}
          autoCorrect="off"
          autoCapitalize="off"
          autoComplete="off"
          wrap="off"
          onChange={(e) => onChange?.(e.target.value)}
          onScroll={onScroll}
          onKeyDown={onKeyDown}
        />
      </div>
    </div>
  );
}
