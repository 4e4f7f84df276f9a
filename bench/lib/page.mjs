// Running a benchmark's script in the page: an async body whose failure comes back with the
// page's own message and stack.
import { inPage } from "../../e2e/lib/harness.mjs";

export function pageRunner(session) {
  return async (body, ...args) => {
    const r = await inPage(session, `try { return await (async () => { ${body} })(); } catch (e) { throw String(e && e.message || e) + " | " + String(e && e.stack); }`, ...args);
    if (!r.ok) throw new Error(`in the page: ${JSON.stringify(r.value)}`);
    return r.value;
  };
}
