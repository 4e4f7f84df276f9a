import { afterEach, expect, it, vi } from "vitest";
import { confirmAsync } from "./confirm";

afterEach(() => vi.restoreAllMocks());

it.each([
  ["a promise of true (the window layer's answer)", () => Promise.resolve(true), true],
  ["a promise of false", () => Promise.resolve(false), false],
  ["a rejected promise", () => Promise.reject(new Error("gone")), false],
  ["a plain true (a browser's answer)", () => true, true],
  ["a plain false", () => false, false],
])("answers %s as %s", async (_what, impl, want) => {
  const spy = vi.spyOn(window, "confirm").mockImplementation(impl as () => boolean);
  await expect(confirmAsync("Delete?")).resolves.toBe(want);
  expect(spy).toHaveBeenCalledWith("Delete?");
});
