import { expect, it, vi } from "vitest";
import { renderMarkdown } from "../markdown/render";
import { exportPdf, insertPageBreaks, paginateHtml, pdfFileName, wrapLooseInline } from "./pdf";

// jsdom has no layout: every block says its height in data-h.
const measure = (el: Element) => Number(el.getAttribute("data-h") ?? 0);
const block = (id: string, h: number, tag = "p") => `<${tag} data-h="${h}">${id}</${tag}>`;
const BREAK = '<div class="st-pagebreak"></div>';
const ids = (pages: string[]) =>
  pages.map((p) => {
    const el = document.createElement("div");
    el.innerHTML = p;
    return [...el.children].map((c) => (c.tagName === "OL" || c.tagName === "UL" ? `${c.tagName}@${c.getAttribute("start") ?? "-"}:${[...c.children].map((li) => li.textContent).join(",")}` : c.textContent));
  });

it.each([
  ["\\pagebreak", "a\n\n\\pagebreak\n\nb"],
  ["comment", "a\n  <!--  pagebreak -->  \nb"],
])("insertPageBreaks: a %s line becomes a marker", (_name, md) => {
  const out = insertPageBreaks(md);
  expect(out).toContain(`\n${BREAK}\n`);
  expect(out).not.toMatch(/pagebreak -->|\\pagebreak/);
  const html = renderMarkdown(out, false);
  expect(html).toContain(BREAK);
});

it("leaves a page-break word inside a line alone", () => {
  expect(insertPageBreaks("see \\pagebreak here")).toBe("see \\pagebreak here");
});

it.each([
  ["Report.PDF", "Report.pdf"],
  ["a/b:c", "a-b-c"],
  ["", "document.pdf"],
  ["  ", "document.pdf"],
  ["x??<>y", "x-y.pdf"],
])("pdfFileName(%j) = %j", (name, want) => {
  expect(pdfFileName(name)).toBe(want.endsWith(".pdf") ? want : `${want}.pdf`);
});

it.each([
  ["a break between two paragraphs", block("a", 10) + BREAK + block("b", 10), [["a"], ["b"]]],
  ["breaks in a row and at the start", BREAK + block("a", 10) + BREAK + BREAK + block("b", 10) + BREAK, [["a"], ["b"]]],
  ["an empty document", "", [[]]],
  ["blocks filling a page", block("a", 500) + block("b", 495) + block("c", 1), [["a", "b"], ["c"]]],
  ["a heading that cannot take 120 px of its block along", block("a", 880) + block("h", 40, "h2") + block("long", 600), [["a"], ["h", "long"]]],
  ["a heading that can", block("a", 800) + block("h", 40, "h2") + block("long", 600), [["a", "h"], ["long"]]],
  ["a block taller than a page", block("a", 100) + block("tall", 3000) + block("b", 10), [["a"], ["tall"], ["b"]]],
])("paginateHtml: %s", (_name, html, want) => {
  expect(ids(paginateHtml(html, measure))).toEqual(want);
});

it("splits an ordered list that starts at 5 after three items and goes on at 8", () => {
  const items = [1, 2, 3, 4, 5].map((i) => `<li data-h="194">i${i}</li>`).join("");
  const html = block("top", 400) + `<ol start="5" data-h="1000">${items}</ol>`;
  // Each item counts 194 + 6: after "top" (400) the third item would pass 995.
  expect(ids(paginateHtml(html, measure))).toEqual([["top", "OL@5:i1,i2"], ["OL@7:i3,i4,i5"]]);
  const fresh = `<ol start="5" data-h="1200">${items}${items}</ol>`;
  expect(ids(paginateHtml(fresh, measure))).toEqual([["OL@5:i1,i2,i3,i4"], ["OL@9:i5,i1,i2,i3"], ["OL@13:i4,i5"]]);
});

it("moves a one-item list that does not fit whole to the next page", () => {
  const html = block("a", 990) + '<ul data-h="40"><li data-h="34">only</li></ul>';
  expect(ids(paginateHtml(html, measure))).toEqual([["a"], ["UL@-:only"]]);
});

it("keeps loose text at the top level on the page", () => {
  const pages = paginateHtml('loose <b>bold</b> text<p data-h="5">para</p>tail', measure);
  expect(ids(pages)).toEqual([["loose bold text", "para", "tail"]]);
  const el = document.createElement("div");
  el.innerHTML = "  \n<p>x</p>\n";
  wrapLooseInline(el);
  expect(el.innerHTML).toBe("  \n<p>x</p>\n");
  expect(document.querySelector(".st-pdf-sheet")).toBeNull();
});

it("exportPdf proposes the name, writes the rendered bytes to the chosen path, and does nothing when cancelled", async () => {
  const render = vi.fn(async () => new Uint8Array([37, 80, 68, 70]));
  const writeBytes = vi.fn(async () => null);
  const saveDialog = vi.fn(async () => "/out/Plan.pdf");
  expect(await exportPdf("<p>x</p>", "Plan.PDF", { saveDialog, writeBytes, render })).toBe("/out/Plan.pdf");
  expect(saveDialog).toHaveBeenCalledWith({ defaultPath: "Plan.pdf", filters: [{ name: "PDF", extensions: ["pdf"] }] });
  expect(render).toHaveBeenCalledWith("<p>x</p>");
  expect(writeBytes).toHaveBeenCalledWith("/out/Plan.pdf", new Uint8Array([37, 80, 68, 70]));

  saveDialog.mockResolvedValueOnce(null as unknown as string);
  render.mockClear();
  writeBytes.mockClear();
  expect(await exportPdf("<p>x</p>", "", { saveDialog, writeBytes, render })).toBeNull();
  expect(render).not.toHaveBeenCalled();
  expect(writeBytes).not.toHaveBeenCalled();

  writeBytes.mockRejectedValueOnce("missing x-path header");
  await expect(exportPdf("<p>x</p>", "a", { saveDialog, writeBytes, render })).rejects.toBe("missing x-path header");
});
