// What the board needs first from the native side (the saved board and the home folder) is
// asked for by the page's first script, before the interface's code has run, so that the
// answers travel while it runs. The interface's first identical requests take those answers
// (each once), its later ones go out as usual.

import type { InvokeArgs } from "./bridge";

type Invoke = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

/** The requests the first script sends ahead, as the interface itself sends them. */
export const EARLY_REQUESTS: readonly (readonly [string, Record<string, unknown>])[] = [
  ["state_load", { key: "board" }],
  ["fs_home_dir", {}],
];

const early = new Map<string, Promise<unknown>>();

function keyOf(cmd: string, args: InvokeArgs): string | undefined {
  if (args instanceof Uint8Array || args instanceof ArrayBuffer) return undefined;
  return `${cmd} ${JSON.stringify(args)}`;
}

/** Sends the requests ahead; a failure is handed to the request that takes the answer. */
export function askEarly(invoke: Invoke, requests = EARLY_REQUESTS): void {
  for (const [cmd, args] of requests) {
    const key = keyOf(cmd, args);
    if (key === undefined || early.has(key)) continue;
    const answer = invoke(cmd, args);
    answer.catch(() => {});
    early.set(key, answer);
  }
}

/** The answer sent ahead for this request, once; undefined when there is none. */
export function takeEarly(cmd: string, args: InvokeArgs): Promise<unknown> | undefined {
  if (early.size === 0) return undefined;
  // Only a command that was sent ahead is looked up: the arguments of every other request (a
  // console's input, say) are not turned into text for it.
  const prefix = `${cmd} `;
  let sent = false;
  for (const k of early.keys()) if (k.startsWith(prefix)) sent = true;
  if (!sent) return undefined;
  const key = keyOf(cmd, args);
  const answer = key === undefined ? undefined : early.get(key);
  if (answer && key !== undefined) early.delete(key);
  return answer;
}
