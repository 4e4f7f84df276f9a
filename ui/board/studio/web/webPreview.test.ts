import { expect, it } from "vitest";
import {
  closeTab,
  deviceBadge,
  devicePreset,
  deviceScale,
  frameSource,
  hostLabel,
  isLocalAddress,
  normalizePreviewUrl,
  shownTabs,
  tabsPatch,
} from "./webPreview";

it.each([
  ["", "http://localhost:3000"],
  ["   ", "http://localhost:3000"],
  ["5173", "http://localhost:5173"],
  ["localhost", "http://localhost"],
  ["localhost:8080/app", "http://localhost:8080/app"],
  ["127.0.0.1:4000/x?y=1", "http://127.0.0.1:4000/x?y=1"],
  ["0.0.0.0:3000", "http://0.0.0.0:3000"],
  ["[::1]:3000", "http://[::1]:3000"],
  ["example.com", "https://example.com"],
  ["example.com:8443/path", "https://example.com:8443/path"],
  ["https://example.com/a", "https://example.com/a"],
  ["HTTP://Example.com", "HTTP://Example.com"],
  ["http://localhost:3000/", "http://localhost:3000/"],
  ["about:blank", "about:blank"],
  ["file:///etc/passwd", "file:///etc/passwd"],
  ["corvessa://localhost/index.html", "corvessa://localhost/index.html"],
])("normalizePreviewUrl(%j) = %j", (text, want) => {
  expect(normalizePreviewUrl(text)).toBe(want);
});

it.each([
  ["http://localhost:3000", "http://localhost:3000/"],
  ["https://example.com/a", "https://example.com/a"],
  ["HTTP://Example.com", "http://example.com/"],
  ["about:blank", "about:blank"],
  ["ABOUT:BLANK", "about:blank"],
  // Everything below would run with, or reach into, our page: never a frame source.
  ["javascript:alert(1)", null],
  [normalizePreviewUrl("javascript:alert(1)"), null],
  ["data:text/html,<script>parent.x</script>", null],
  [normalizePreviewUrl("data:text/html,<b>x</b>"), null],
  ["file:///etc/passwd", null],
  ["corvessa://localhost/index.html", null],
  ["blob:corvessa://localhost/1234", null],
  ["about:srcdoc", null],
  ["ftp://example.com/", null],
  ["http://", null],
  ["not a url", null],
])("frameSource(%j) = %j", (url, want) => {
  expect(frameSource(url)).toBe(want);
});

it.each([
  ["http://localhost:3000/x", true],
  ["https://127.0.0.1", true],
  ["http://0.0.0.0:1/", true],
  ["http://[::1]:3000", true],
  ["http://localhost.example.com", false],
  ["https://example.com", false],
])("isLocalAddress(%j) = %s", (url, want) => {
  expect(isLocalAddress(url)).toBe(want);
});

it("titles a tab with the host, or the address itself when it has none", () => {
  expect(hostLabel("http://localhost:3000/a")).toBe("localhost:3000");
  expect(hostLabel("about:blank")).toBe("about:blank");
  expect(hostLabel("nope")).toBe("nope");
});

it("shows stored data without tabs as one tab t0, and an unknown active tab as the first", () => {
  expect(shownTabs({ url: "http://localhost:5173" })).toEqual([{ id: "t0", url: "http://localhost:5173" }]);
  const tabs = [
    { id: "a", url: "http://a.test/" },
    { id: "b", url: "http://b.test/" },
  ];
  expect(tabsPatch(tabs, "gone")).toEqual({ tabs, activeTab: "a", url: "http://a.test/" });
  expect(tabsPatch(tabs, "b").url).toBe("http://b.test/");
});

it("closes tabs: the active one hands over to the tab before it, the last one stays", () => {
  const tabs = ["a", "b", "c"].map((id) => ({ id, url: `http://${id}.test/` }));
  expect(closeTab(tabs, "b", "b")).toEqual({ tabs: [tabs[0], tabs[2]], activeId: "a" });
  expect(closeTab(tabs, "a", "a")).toEqual({ tabs: [tabs[1], tabs[2]], activeId: "b" });
  expect(closeTab(tabs, "c", "a")).toEqual({ tabs: [tabs[1], tabs[2]], activeId: "c" });
  expect(closeTab([tabs[0]!], "a", "a")).toBeNull();
});

it("scales a device into the area, never above 100 %", () => {
  const se = devicePreset("iphone-se")!;
  const scale = deviceScale(se, { width: 424, height: 600 });
  expect(scale).toBeCloseTo(Math.min(1, 400 / 375, 576 / 667));
  expect(deviceBadge(se, scale)).toEqual({ text: "iPhone SE · 375×667 · 86%", title: "375×667 at 86%" });
  expect(deviceScale(se, { width: 2000, height: 2000 })).toBe(1);
  expect(deviceScale(devicePreset("d32")!, { width: 1000, height: 700 })).toBeCloseTo(976 / 3840);
  expect(deviceScale(se, null)).toBe(1);
  expect(devicePreset("watch")).toBeNull();
});
