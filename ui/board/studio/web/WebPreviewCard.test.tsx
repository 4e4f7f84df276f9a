import { cleanup, fireEvent } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { cardNode, renderCards } from "../../../app/testing/cards";
import { WebPreviewCard } from "./WebPreviewCard";

afterEach(cleanup);

function renderWeb(data: Record<string, unknown>) {
  return renderCards([cardNode("web00001", "web", data)], { web: WebPreviewCard });
}

const frames = (c: HTMLElement) => [...c.querySelectorAll("iframe")];

it("frames the page sandboxed without our origin, and a typed address replaces the tab's page", () => {
  const { container, dataOf } = renderWeb({ url: "http://localhost:3000" });
  const [frame] = frames(container);
  expect(frame!.getAttribute("src")).toBe("http://localhost:3000/");
  expect(frame!.getAttribute("sandbox")).toBe("allow-scripts allow-forms allow-popups");
  expect(container.querySelector(".wp-local")!.textContent).toBe("localhost");

  const field = container.querySelector(".wp-url") as HTMLInputElement;
  fireEvent.change(field, { target: { value: "5173" } });
  fireEvent.submit(field.form!);
  expect(dataOf("web00001")).toEqual({ url: "http://localhost:5173", tabs: [{ id: "t0", url: "http://localhost:5173" }], activeTab: "t0" });
  expect(frames(container)[0]!.getAttribute("src")).toBe("http://localhost:5173/");
  expect(field.value).toBe("http://localhost:5173");
});

it.each(["javascript:alert(document.domain)", "data:text/html,<script>parent.x=1</script>", "file:///etc/passwd", "corvessa://localhost/"])(
  "refuses %s with a message and no frame",
  (url) => {
    const { container } = renderWeb({ url });
    expect(frames(container)).toHaveLength(0);
    expect(container.querySelector(".wp-refused")!.textContent).toContain("This address cannot be shown");
    expect((container.querySelector('[title="Open in browser"]') as HTMLButtonElement).disabled).toBe(true);
  },
);

it("keeps every tab's frame mounted, shows only the active one, and closes tabs", () => {
  const { container, dataOf } = renderWeb({
    tabs: [
      { id: "a", url: "http://localhost:1/" },
      { id: "b", url: "https://example.com/" },
    ],
    activeTab: "b",
    url: "https://example.com/",
  });
  expect(frames(container)).toHaveLength(2);
  const shown = [...container.querySelectorAll(".wp-fit")].map((f) => (f as HTMLElement).style.display);
  expect(shown).toEqual(["none", ""]);
  fireEvent.click(container.querySelectorAll('[title="Close tab"]')[1]!);
  expect(dataOf("web00001")).toMatchObject({ activeTab: "a", url: "http://localhost:1/", tabs: [{ id: "a" }] });
  expect(container.querySelector('[title="Close tab"]')).toBeNull();
  fireEvent.click(container.querySelector('[title="New tab"]')!);
  expect(dataOf("web00001")).toMatchObject({ url: "http://localhost:3000", tabs: [{ id: "a" }, { url: "http://localhost:3000" }] });
});

it("device mode lays the page out at the device size with a badge; an unknown device is fit-tile mode", () => {
  const { container, dataOf } = renderWeb({ url: "http://localhost:3000", device: "watch" });
  const button = container.querySelector('[title="Device"]')!;
  expect(button.querySelector("svg.wp-fit-icon")).not.toBeNull();
  expect(button.textContent).toBe(" ▾");
  fireEvent.click(button);
  fireEvent.click([...container.querySelectorAll(".st-menu-item")].find((b) => b.textContent === "📱 Pixel 7 · 412×915")!);
  expect(dataOf("web00001").device).toBe("pixel-7");
  expect(container.querySelector(".st-menu")).toBeNull();
  const frame = frames(container)[0]!;
  expect([frame.style.width, frame.style.height, frame.style.transform]).toEqual(["412px", "915px", "scale(1)"]);
  expect(container.querySelector(".wp-badge")!.textContent).toBe("Pixel 7 · 412×915 · 100%");
  expect(container.querySelector('[title="Device"]')!.textContent).toBe("📱 ▾");
});
