// Injected by the native window at document start, into the top frame of our own page only.
// It is the page's one road to the native side: commands, the callback registry, event
// delivery, and the small page scripts of the opener, dialog and window-drag helpers.
// The token below is replaced by a random value chosen at every launch; it never leaves
// this closure except inside messages to the native side, which refuses messages without it.
(() => {
  "use strict";
  const TOKEN = "__CORVESSA_TOKEN__";
  // Whether the start-up benchmark asked for a report of the start-up (with the page's own
  // timeline) once the board answers input.
  const REPORT_STARTUP = __CORVESSA_REPORT_STARTUP__;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.corvessa;
  if (!channel || window.__CORVESSA_INTERNALS__) return;
  // Taken once, so that nothing the page does later can intercept the messages.
  const post = channel.postMessage.bind(channel);
  const jsonStringify = JSON.stringify;
  // Half of a character (a lone surrogate, e.g. from a cut emoji) would make the whole
  // message unreadable as JSON on the native side and fail the command; it travels as U+FFFD.
  const wellFormed = (_key, v) =>
    typeof v === "string" && typeof v.isWellFormed === "function" && !v.isWellFormed()
      ? v.toWellFormed()
      : v;
  const stringify = (value) => jsonStringify(value, wellFormed);
  const parse = JSON.parse;

  function send(kind, fields) {
    const message = Object.assign({ t: TOKEN, k: kind }, fields);
    return post(stringify(message)).then((answer) => {
      const reply = parse(answer);
      if (reply.ok) return reply.v;
      throw reply.v;
    });
  }

  // ---- callback registry
  const callbacks = new Map();
  let nextCallback = 1;
  function transformCallback(fn, once) {
    const id = nextCallback++;
    callbacks.set(id, { fn, once: !!once });
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function runCallback(id, arg) {
    const entry = callbacks.get(id);
    if (!entry) return undefined;
    if (entry.once) callbacks.delete(id);
    return entry.fn(arg);
  }

  // ---- commands
  function toBase64(bytes) {
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }
  function invoke(cmd, args, options) {
    return new Promise((resolve, reject) => {
      if (typeof cmd !== "string") {
        reject("command name must be a string");
        return;
      }
      const fields = { c: cmd };
      if (args instanceof ArrayBuffer) args = new Uint8Array(args);
      if (ArrayBuffer.isView(args)) {
        fields.r = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      } else {
        fields.a = args === undefined || args === null ? {} : args;
      }
      const headers = options && options.headers;
      if (headers) {
        const h = {};
        for (const name of Object.keys(headers)) h[name] = String(headers[name]);
        fields.h = h;
      }
      send("invoke", fields).then(resolve, (error) =>
        reject(typeof error === "string" ? error : String((error && error.message) || error)),
      );
    });
  }

  // ---- events
  // Listener ids the page has dropped; a delivery already on its way skips them.
  const dropped = new Set();
  function unregisterListener(_event, eventId) {
    dropped.add(eventId);
  }
  let finished = [];
  let reportScheduled = false;
  function report() {
    reportScheduled = false;
    const seqs = finished;
    finished = [];
    send("delivered", { s: seqs }).catch(() => {});
  }
  function finish(seq) {
    finished.push(seq);
    if (!reportScheduled) {
      reportScheduled = true;
      setTimeout(report, 0);
    }
  }
  function raise(error) {
    // A failing listener is the page's error, as if nobody had caught it.
    setTimeout(() => {
      throw error;
    }, 0);
  }
  // Called by the native side with a batch of events and the batch's long texts, which
  // travel beside the JSON ({"0": text, ...}; an event's "x" says which payload member takes
  // which); returns at once. Each event counts as delivered when every listener has returned
  // and every promise it returned has settled.
  function deliver(batchText, texts) {
    const batch = parse(batchText);
    for (const ev of batch) {
      if (ev.x && texts) for (const key of Object.keys(ev.x)) ev.p[key] = texts[ev.x[key]];
      const results = [];
      for (const [listenerId, handlerId] of ev.l) {
        if (dropped.has(listenerId)) continue;
        try {
          results.push(runCallback(handlerId, { event: ev.e, id: listenerId, payload: ev.p }));
        } catch (error) {
          raise(error);
        }
      }
      Promise.allSettled(results).then((settled) => {
        finish(ev.s);
        for (const r of settled) if (r.status === "rejected") Promise.reject(r.reason);
      });
    }
  }

  const internals = Object.freeze({ invoke, transformCallback, unregisterCallback });
  const eventInternals = Object.freeze({ unregisterListener });
  const fixed = (value) => ({ value, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, "__CORVESSA_INTERNALS__", fixed(internals));
  Object.defineProperty(window, "__CORVESSA_EVENT_PLUGIN_INTERNALS__", fixed(eventInternals));
  Object.defineProperty(window, "__CORVESSA_DELIVER__", fixed(deliver));

  // ---- start-up marks: the document has started, and the interface has first rendered into
  // #root (the native side keeps the times for its start-up figures). Each mark carries its
  // moment on the wall clock (ms since the epoch), which the native side reads too: when the
  // message arrives does not count, however busy the native side was meanwhile.
  const wallClock = (pageMs) => performance.timeOrigin + pageMs;
  // The document's start is sent once the page has asked for its own files (at its first
  // paint, or once parsed, whichever comes first), not now: the native side makes its side of
  // the page's messages at the first one, a while in which it would not yet serve those files.
  const startedAt = wallClock(performance.now());
  let startSent = false;
  const sendStarted = () => {
    if (startSent) return;
    startSent = true;
    send("started", { at: startedAt }).catch(() => {});
  };
  document.addEventListener("DOMContentLoaded", sendStarted, { once: true });
  const watch = new MutationObserver(() => {
    const root = document.getElementById("root");
    if (root && root.firstChild) {
      const at = wallClock(performance.now());
      watch.disconnect();
      const first = root.firstChild;
      send("rendered", { at, cls: first instanceof Element ? String(first.className) : "" }).catch(() => {});
    }
  });
  watch.observe(document, { childList: true, subtree: true });

  // ---- start-up marks, later ones: the page's first paint, and the first moment the board
  // answers input. The interface marks "corvessa:board" once the board is in the page; from
  // the next frame on, the first task of ours that runs within 50 ms of being posted says
  // that input would be answered too. Each mark carries its moment on the wall clock.
  function observe(type, fn) {
    try {
      new PerformanceObserver((list) => list.getEntries().forEach(fn)).observe({ type, buffered: true });
    } catch (_) {
      // an engine without the entry type gives no mark
    }
  }
  // The page's timeline so far, each moment counted from its time origin.
  function timeline() {
    const pick = (e) => ({
      name: e.name,
      type: e.entryType,
      start: e.startTime,
      responseStart: e.responseStart,
      responseEnd: e.responseEnd,
      domInteractive: e.domInteractive,
      domContentLoaded: e.domContentLoadedEventEnd,
      load: e.loadEventEnd,
      size: e.decodedBodySize,
    });
    return ["navigation", "resource", "paint", "mark"].flatMap((t) => performance.getEntriesByType(t).map(pick));
  }
  if (typeof PerformanceObserver === "function") {
    let painted = false;
    observe("paint", (entry) => {
      if (painted) return;
      painted = true;
      sendStarted();
      send("painted", { at: wallClock(entry.startTime) }).catch(() => {});
    });
    let board = false;
    observe("mark", (entry) => {
      if (board || entry.name !== "corvessa:board") return;
      board = true;
      const ping = () => {
        const posted = performance.now();
        setTimeout(() => {
          const ran = performance.now();
          if (ran - posted >= 50) {
            requestAnimationFrame(ping);
            return;
          }
          if (REPORT_STARTUP) send("entries", { origin: performance.timeOrigin, list: timeline() }).catch(() => {});
          send("interactive", { at: wallClock(ran) }).catch(() => {});
        }, 0);
      };
      requestAnimationFrame(ping);
    });
  }

  // ---- dialogs: native message boxes; confirm answers asynchronously (true for OK)
  window.alert = function alert(message) {
    send("alert", { m: message === undefined ? "" : String(message) }).catch(() => {});
  };
  window.confirm = function confirm(message) {
    return send("confirm", { m: message === undefined ? "" : String(message) }).then(
      (ok) => ok === true,
      () => false,
    );
  };

  // ---- links: opened with the system's handler when they would open a new window
  const external = new Set(["http:", "https:", "mailto:", "tel:"]);
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const path = e.composedPath ? e.composedPath() : [];
    const link = path.find((el) => el instanceof HTMLAnchorElement && el.href);
    if (!link) return;
    if (!(link.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href, location.href);
    } catch (_) {
      return;
    }
    if (!external.has(url.protocol)) return;
    e.preventDefault();
    invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
  });

  // ---- touchpad pinch: the native side hands it over as the Ctrl+wheel events browsers send
  // for it, so the board's own zoom handles it and the page itself never zooms
  function pinch(deltaY, x, y) {
    const target = document.elementFromPoint(x, y) || document.body;
    if (!target) return;
    target.dispatchEvent(
      new WheelEvent("wheel", {
        deltaY,
        deltaMode: 0,
        ctrlKey: true,
        clientX: x,
        clientY: y,
        bubbles: true,
        cancelable: true,
        composed: true,
      }),
    );
  }
  Object.defineProperty(window, "__CORVESSA_PINCH__", fixed(pinch));

  // ---- closing: before the window goes, the page writes what it still holds. Listeners of
  // "corvessa:before-close" hand their promises to event.detail.waitUntil; the window waits for
  // them (for a short while at most).
  function beforeClose() {
    const pending = [];
    const detail = Object.freeze({ waitUntil: (p) => void pending.push(Promise.resolve(p)) });
    try {
      window.dispatchEvent(new CustomEvent("corvessa:before-close", { detail }));
    } catch (error) {
      raise(error);
    }
    return Promise.allSettled(pending).then(() => null);
  }
  Object.defineProperty(window, "__CORVESSA_BEFORE_CLOSE__", fixed(beforeClose));
})();
