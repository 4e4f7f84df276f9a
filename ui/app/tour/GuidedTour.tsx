// The spotlight tour over the window. Each step points at an element that
// carries its `data-tour` value; a step whose element is not there is
// skipped. The layer lets every pointer event through, so the application
// stays usable underneath; only the bubble takes presses.

import { useReactFlow } from "@xyflow/react";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useServices } from "../servicesContext";
import {
  bubbleWidth,
  largestVisible,
  moveStep,
  placeBubble,
  presentAnchors,
  sameRect,
  skipMissing,
  spotRect,
  TOUR,
  tourCounter,
  tourSteps,
  visibleShare,
  type Box,
  type Move,
  type Rect,
  type Size,
  type TourAnchor,
} from "./tour";
import "./tour.css";

function windowSize(): Size {
  return { width: window.innerWidth, height: window.innerHeight };
}

function rendered(el: HTMLElement): boolean {
  return el.offsetParent !== null || el.getClientRects().length > 0;
}

/** The shown element carrying the anchor with most of its area in the window, or none. */
export function findTourAnchor(anchor: TourAnchor, doc: Document = document): HTMLElement | null {
  const all = [...doc.querySelectorAll<HTMLElement>(`[data-tour="${anchor}"]`)].filter(rendered);
  if (all.length === 0) return null;
  const i = largestVisible(
    all.map((el) => el.getBoundingClientRect()),
    windowSize(),
  );
  return all[Math.max(0, i)]!;
}

const found = (anchor: TourAnchor) => findTourAnchor(anchor) !== null;

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || target.isContentEditable;
}

function StepBody({ anchor }: { anchor: TourAnchor }): ReactNode {
  switch (anchor) {
    case "terminal":
      return (
        <>
          Each card is a real terminal running your agent; the dot shows <b className="tour-working">working</b> /{" "}
          <b className="tour-needs">needs you</b> / <b className="tour-done">done</b>.
        </>
      );
    case "orchestrator":
      return <>Type one order, it splits the work across the teams wired to it.</>;
    case "commandbar":
      return (
        <>
          <code>@team</code> / <code>@agent</code> to talk directly, <code>/status</code>, hold <kbd>space</kbd> to
          speak.
        </>
      );
    case "missionmap":
      return <>The whole fleet at a glance.</>;
    case "toolrail":
      return <>Code, docs, diagrams, web previews, git, tickets… drop any of them on the board from this rail.</>;
  }
}

export function GuidedTour() {
  const { onboarding, clock } = useServices();
  const { fitView } = useReactFlow();
  const [step, setStep] = useState(0);
  const [rect, setRect] = useState<Rect | null>(null);
  const [present, setPresent] = useState<TourAnchor[]>(() => tourSteps.map((s) => s.anchor));
  const [bubbleHeight, setBubbleHeight] = useState<number>(TOUR.bubbleHeight);
  const [win, setWin] = useState<Size>(windowSize);
  const dir = useRef<1 | -1>(1);
  const stepRef = useRef(step);
  stepRef.current = step;
  const bubble = useRef<HTMLDivElement>(null);
  const mainButton = useRef<HTMLButtonElement>(null);
  const appeared = useRef(false);

  const end = () => onboarding.getState().markTourDone();
  const apply = (m: Move) => {
    if (m === null) return;
    if ("end" in m) end();
    else setStep(m.to);
  };
  const go = (d: 1 | -1) => {
    dir.current = d;
    apply(moveStep(stepRef.current, d, found));
  };
  // The handlers below are installed once; they reach the current step through the ref.
  const goRef = useRef(go);
  goRef.current = go;
  const endRef = useRef(end);
  endRef.current = end;

  // Keys, ahead of every element of the page (a terminal's input among them).
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        endRef.current();
        return;
      }
      if (isEditable(e.target) || e.metaKey || e.ctrlKey || e.altKey) return;
      if (e.key === "ArrowRight" || e.key === "Enter") {
        e.preventDefault();
        goRef.current(1);
      } else if (e.key === "ArrowLeft") {
        e.preventDefault();
        goRef.current(-1);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  // Which anchors are there, for the counter and the dots.
  useEffect(() => {
    let timer: unknown;
    const scan = () => {
      const now = presentAnchors(found);
      setPresent((old) => (old.length === now.length && old.every((a, i) => a === now[i]) ? old : now));
      timer = clock.setTimeout(scan, TOUR.presenceScanMs);
    };
    scan();
    return () => clock.clearTimeout(timer);
  }, [clock]);

  // Waits for the step's element; brings a card mostly out of view into it; skips a step whose element never comes.
  useEffect(() => {
    const anchor = tourSteps[step]!.anchor;
    const began = clock.now();
    let timer: unknown;
    const look = () => {
      const el = findTourAnchor(anchor);
      if (el) {
        const nodeId = el.closest(".react-flow__node")?.getAttribute("data-id");
        if (nodeId && visibleShare(el.getBoundingClientRect(), windowSize()) < TOUR.visibleShare) {
          void fitView({ nodes: [{ id: nodeId }], duration: 400, padding: 0.35, maxZoom: 1 });
        }
        return;
      }
      if (clock.now() - began > TOUR.anchorWaitMs) {
        apply(skipMissing(step, dir.current, found));
        return;
      }
      timer = clock.setTimeout(look, TOUR.anchorPollMs);
    };
    look();
    return () => clock.clearTimeout(timer);
    // `apply` only reads stores and setters that stay the same.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [step, clock, fitView]);

  // Follows the element every frame; re-renders only when it moved by half a pixel or more.
  useEffect(() => {
    const anchor = tourSteps[step]!.anchor;
    let frame = 0;
    const follow = () => {
      const size = windowSize();
      setWin((old) => (old.width === size.width && old.height === size.height ? old : size));
      const el = findTourAnchor(anchor);
      const next = el ? spotRect(el.getBoundingClientRect() as Box, size) : null;
      setRect((old) => (sameRect(old, next) ? old : next));
      frame = requestAnimationFrame(follow);
    };
    follow();
    return () => cancelAnimationFrame(frame);
  }, [step]);

  useLayoutEffect(() => {
    const h = bubble.current?.offsetHeight;
    if (h !== undefined && Math.abs(h - bubbleHeight) > 1) setBubbleHeight(h);
  });

  useEffect(() => {
    if (rect !== null && !appeared.current) {
      appeared.current = true;
      mainButton.current?.focus();
    }
  }, [rect]);

  if (rect === null) return null;

  const current = tourSteps[step]!;
  const counter = tourCounter(step, present);
  const width = bubbleWidth(win.width);
  const place = placeBubble(rect, { width, height: bubbleHeight }, win);
  const index = present.indexOf(current.anchor);

  return (
    <div className="tour-layer" role="dialog" aria-modal="false" aria-label="Guided tour">
      <div
        className="tour-spot"
        data-anchor={current.anchor}
        style={{ left: rect.x, top: rect.y, width: rect.width, height: rect.height }}
      />
      <div
        ref={bubble}
        className={`tour-bubble tour-side-${place.side}`}
        style={{ left: place.left, top: place.top, width }}
        onPointerDown={(e) => e.stopPropagation()}
        onMouseDown={(e) => e.stopPropagation()}
      >
        <div className="tour-head">
          <span className="tour-title">{current.title}</span>
          <span className="tour-count">
            {counter.position} of {counter.total}
          </span>
        </div>
        <div className="tour-body">
          <StepBody anchor={current.anchor} />
        </div>
        <div className="tour-dots">
          {present.map((a, i) => (
            <span key={a} className={`tour-dot${i === index ? " is-current" : ""}`} />
          ))}
        </div>
        <div className="tour-foot">
          <button type="button" className="tour-skip" onClick={end}>
            Skip tour
          </button>
          <span className="grow" />
          {!counter.first && (
            <button type="button" className="pill-btn" onClick={() => go(-1)}>
              Back
            </button>
          )}
          <button
            ref={mainButton}
            type="button"
            className="pill-btn primary"
            onClick={() => (counter.last ? end() : go(1))}
          >
            {counter.last ? "Finish" : "Next"}
          </button>
        </div>
      </div>
    </div>
  );
}
