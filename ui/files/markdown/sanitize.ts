// The one sanitiser for HTML that comes from outside (project files, model
// answers, tickets) before it is inserted into our page.
//
// Kept: ordinary HTML, classes, data-* attributes (data-wiki), the `start` of
// ordered lists, the page-break markers, the disabled task-list checkboxes.
// Dropped: anything that can run script (script elements, event-handler
// attributes, javascript: and similar URLs), frames and embedded objects,
// <style> elements, style attributes that load resources, and form controls.

import DOMPurify, { type Config } from "dompurify";

const FORBID_TAGS = [
  "style", "link", "meta", "base", "iframe", "frame", "frameset", "object", "embed", "applet", "portal",
  "form", "button", "select", "option", "optgroup", "textarea", "datalist", "output", "fieldset", "legend",
  "keygen", "template", "noscript", "audio", "video", "source", "track",
];
const FORBID_ATTR = ["formaction", "form", "action", "srcset", "ping", "background", "poster"];

// Style values that fetch something or run code in some engine.
const LOADING_STYLE = /url\s*\(|image-set\s*\(|@import|expression\s*\(|-moz-binding|behavior\s*:|src\s*\(/i;

const CONFIG: Config = {
  USE_PROFILES: { html: true },
  FORBID_TAGS,
  FORBID_ATTR,
  ALLOW_DATA_ATTR: true,
};

let purifier: ReturnType<typeof DOMPurify> | null = null;

function instance(): ReturnType<typeof DOMPurify> {
  if (purifier) return purifier;
  const p = DOMPurify(window);
  p.addHook("uponSanitizeElement", (node, data) => {
    if (data.tagName !== "input") return;
    const el = node as Element;
    const isTaskBox = (el.getAttribute("type") ?? "").toLowerCase() === "checkbox" && el.hasAttribute("disabled");
    if (!isTaskBox) el.parentNode?.removeChild(el);
  });
  p.addHook("uponSanitizeAttribute", (_node, data) => {
    if (data.attrName === "style" && LOADING_STYLE.test(data.attrValue)) data.keepAttr = false;
  });
  purifier = p;
  return p;
}

/** `html` with everything that can run script or reach out removed. */
export function sanitizeHtml(html: string): string {
  if (!html) return "";
  return instance().sanitize(html, { ...CONFIG, RETURN_TRUSTED_TYPE: false }) as string;
}
