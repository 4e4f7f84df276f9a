import { afterEach, expect, it } from "vitest";
import { FakeBridge } from "./fakeBridge";
import { currentBridge, hasNativeBridge, ipc, NO_BRIDGE_ERROR, setBridge } from "./index";

const original = currentBridge();
afterEach(() => {
  setBridge(original);
});

it("rejects every command outside the application and follows a swapped-in bridge", async () => {
  expect(hasNativeBridge()).toBe(false);
  await expect(ipc.fs.homeDir()).rejects.toBe(NO_BRIDGE_ERROR);
  const fake = new FakeBridge().answer("fs_home_dir", "/home/ada");
  setBridge(fake);
  await expect(ipc.fs.homeDir()).resolves.toBe("/home/ada");
  expect(fake.calls.map((c) => c.cmd)).toEqual(["fs_home_dir"]);
});
