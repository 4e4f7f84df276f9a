import { afterEach, expect, it } from "vitest";
import { FATAL_ERROR_ID, installErrorHandlers, showFatalError } from "./fatalError";

afterEach(() => document.getElementById(FATAL_ERROR_ID)?.remove());

it("collects messages in one box, each on its own line; a click removes it and the next error starts afresh", () => {
  showFatalError("first");
  showFatalError("second");
  const box = document.getElementById(FATAL_ERROR_ID)!;
  expect(box.tagName).toBe("PRE");
  expect(box.title).toBe("Click to dismiss");
  expect(box.textContent).toBe("first\nsecond\n");
  box.click();
  expect(document.getElementById(FATAL_ERROR_ID)).toBeNull();
  showFatalError("third");
  expect(document.getElementById(FATAL_ERROR_ID)!.textContent).toBe("third\n");
});

it("writes a rejection with a plain string reason as Unhandled: and the string", () => {
  installErrorHandlers(window);
  const event = new Event("unhandledrejection") as Event & { reason: unknown };
  event.reason = "no console abc";
  window.dispatchEvent(event);
  expect(document.getElementById(FATAL_ERROR_ID)!.textContent).toBe("Unhandled: no console abc\n");
});

it("leaves out the engine's resize-observer notice, which is no failure, and keeps other errors", () => {
  installErrorHandlers(window);
  const error = (message: string, err?: Error) => window.dispatchEvent(new ErrorEvent("error", { message, error: err }));
  error("ResizeObserver loop completed with undelivered notifications.");
  error("ResizeObserver loop limit exceeded");
  expect(document.getElementById(FATAL_ERROR_ID)).toBeNull();
  // The same words carried by a real error object are a real error.
  error("ResizeObserver loop completed with undelivered notifications.", new Error("thrown"));
  error("boom");
  const text = document.getElementById(FATAL_ERROR_ID)!.textContent!;
  expect(text).toMatch(/^Error: ResizeObserver loop completed/);
  expect(text).toMatch(/Error: boom\n/);
});
