// The rails at the two edges of the stage. The left one starts consoles,
// holds the drawing tools, adds cards at the middle of the view and fits or
// maps the board; the right one lists the modules' tools and Settings.

import { useReactFlow } from "@xyflow/react";
import { Map as MapIcon, Maximize, Settings, Terminal } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { createPortal } from "react-dom";
import { modKeyLabel } from "../app/platform";
import { useBoard, useServices, useUi } from "../app/servicesContext";
import { SETTINGS_DRAWER } from "../board/features/registry";
import type { LucideLike, RailTool } from "../board/features/types";
import { nodeSize } from "../board/geometry";
import { badgeCount, badgeText, railIcon, rightRailGroups, type RailNodeKind } from "./rails";
import { fitShown } from "./actions";
import { useViewportCenter } from "./viewport";

export function ToolRail() {
  const { board, registry, ui, drawing } = useServices();
  const rf = useReactFlow();
  const center = useViewportCenter();
  const showMinimap = useUi((s) => s.showMinimap);
  const DrawToolButtons = drawing.ToolButtons;
  const kinds = registry.railKinds;

  const addKind = (k: RailNodeKind) => {
    const c = center();
    const id = board.getState().addNode(k.kind, {}, { x: c.x - k.w / 2, y: c.y - k.h / 2 }, { width: k.w, height: k.h });
    const node = board.getState().ws()?.nodes.find((n) => n.id === id);
    if (!node) return;
    const { w, h } = nodeSize(node);
    void rf.setCenter(node.position.x + w / 2, node.position.y + h / 2, { zoom: rf.getZoom(), duration: 300 });
  };

  return (
    <nav className="tool-rail panel" data-tour="toolrail">
      <button
        type="button"
        className="rail-btn primary"
        title={modKeyLabel("New console (⌘T)")}
        aria-label="New console"
        onClick={() => ui.getState().setNewConsoleOpen(true)}
      >
        <Terminal size={17} strokeWidth={2} />
      </button>
      <div className="rail-sep" />
      <DrawToolButtons />
      {kinds.length > 0 && <div className="rail-sep" />}
      {kinds.map((k) => {
        const Icon = k.icon;
        return (
          <button type="button" key={k.kind} className="rail-btn" title={k.label} aria-label={k.label} onClick={() => addKind(k)}>
            <Icon size={16} strokeWidth={1.8} />
          </button>
        );
      })}
      <div className="rail-sep" />
      <button
        type="button"
        className="rail-btn"
        title="Fit view"
        aria-label="Fit view"
        onClick={() => fitShown(board, rf.fitView, { padding: 0.15, duration: 300 })}
      >
        <Maximize size={16} strokeWidth={1.8} />
      </button>
      <button
        type="button"
        className={`rail-btn${showMinimap ? " on" : ""}`}
        title="Toggle minimap"
        aria-label="Toggle minimap"
        aria-pressed={showMinimap}
        onClick={() => ui.getState().toggleMinimap()}
      >
        <MapIcon size={16} strokeWidth={1.8} />
      </button>
    </nav>
  );
}

interface Tip {
  label: string;
  x: number;
  y: number;
}

function RailBadge({ tool }: { tool: RailTool }) {
  const text = useBoard((s) => badgeText(badgeCount(tool, s)));
  return text === null ? null : <span className="rrail-badge">{text}</span>;
}

interface RailButtonProps {
  label: string;
  icon: LucideLike | undefined;
  glyph: string;
  on: boolean;
  onClick: () => void;
  onTip: (tip: Tip | null) => void;
  badge?: RailTool;
}

function RightRailButton({ label, icon: Icon, glyph, on, onClick, onTip, badge }: RailButtonProps) {
  return (
    <button
      type="button"
      className={`rrail-btn${on ? " on" : ""}`}
      aria-label={label}
      onClick={() => {
        // What the click opens may lie where the tooltip is: it goes with the click.
        onTip(null);
        onClick();
      }}
      onMouseEnter={(e) => {
        const r = e.currentTarget.getBoundingClientRect();
        onTip({ label, x: r.left - 8, y: r.top + r.height / 2 });
      }}
      onMouseLeave={() => onTip(null)}
    >
      {Icon ? <Icon size={16} strokeWidth={1.8} /> : <span className="rrail-glyph">{glyph}</span>}
      {badge?.badge && <RailBadge tool={badge} />}
    </button>
  );
}

export function RightRail() {
  const { registry, ui } = useServices();
  const drawer = useUi((s) => s.drawer);
  const [tip, setTip] = useState<Tip | null>(null);
  // Opening or closing a drawer moves the rail away from under the tooltip's anchor.
  useEffect(() => setTip(null), [drawer]);
  const { panels, actions } = useMemo(() => rightRailGroups(registry.tools), [registry]);

  const entry = (t: RailTool) => (
    <RightRailButton
      key={t.id}
      label={t.label}
      icon={railIcon(t)}
      glyph={t.icon}
      on={!!t.panel && drawer === t.id}
      badge={t}
      onTip={setTip}
      onClick={() => {
        if (t.panel && drawer === t.id) ui.getState().openDrawer(null);
        else ui.getState().openTool(t.id);
      }}
    />
  );

  return (
    <nav className="right-rail panel">
      {panels.map(entry)}
      {panels.length > 0 && actions.length > 0 && <div className="rail-sep" />}
      {actions.map(entry)}
      <div className="rail-sep" />
      <RightRailButton
        label="Settings"
        icon={Settings}
        glyph="⚙"
        on={drawer === SETTINGS_DRAWER}
        onTip={setTip}
        onClick={() => ui.getState().openDrawer(drawer === SETTINGS_DRAWER ? null : SETTINGS_DRAWER)}
      />
      {tip &&
        createPortal(
          <div className="rrail-tip" style={{ left: tip.x, top: tip.y }}>
            {tip.label}
          </div>,
          document.body,
        )}
    </nav>
  );
}
