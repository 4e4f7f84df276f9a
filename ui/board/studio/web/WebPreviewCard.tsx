import type { NodeProps } from "@xyflow/react";
import { Scan } from "lucide-react";
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { openExternal } from "../../../app/external";
import { useServices } from "../../../app/servicesContext";
import { SHORT_ID_LEN } from "../../ids";
import { StudioCardFrame } from "../StudioCardFrame";
import { useOutsidePress, useMeasuredSize } from "../cardHooks";
import "../cards.css";
import {
  activeTabOf,
  closeTab,
  DEFAULT_PREVIEW_URL,
  deviceBadge,
  devicePreset,
  devicePresets,
  deviceScale,
  frameSource,
  hostLabel,
  isLocalAddress,
  normalizePreviewUrl,
  REFUSED_ADDRESS,
  shownTabs,
  tabsPatch,
  type DevicePreset,
  type PreviewTab,
  type WebData,
} from "./webPreview";

// Scripts and forms run, popups go through the window layer's opener, but a
// framed page never shares our origin, whatever address it was given.
export const PREVIEW_SANDBOX = "allow-scripts allow-forms allow-popups";

function PreviewFrame({ tab, reload, shown, device, scale }: {
  tab: PreviewTab;
  reload: number;
  shown: boolean;
  device: DevicePreset | null;
  scale: number;
}) {
  const src = frameSource(tab.url);
  if (!src) {
    return (
      <div className="wp-refused" style={{ display: shown ? undefined : "none" }}>
        <div className="wp-refused-title">This address cannot be shown</div>
        <div className="wp-refused-url">{tab.url}</div>
        <div>{REFUSED_ADDRESS}</div>
      </div>
    );
  }
  const frame = (
    <iframe
      key={`${reload}|${src}`}
      className="wp-frame"
      src={src}
      title={tab.url}
      sandbox={PREVIEW_SANDBOX}
      style={device ? { width: device.width, height: device.height, transform: `scale(${scale})` } : undefined}
    />
  );
  if (!device) return <div className="wp-fit" style={{ display: shown ? undefined : "none" }}>{frame}</div>;
  const box: CSSProperties = { width: device.width * scale, height: device.height * scale, display: shown ? undefined : "none" };
  return (
    <div className={`wp-device ${device.group === "phone" ? "wp-phone" : "wp-display"}`} style={box}>
      {frame}
    </div>
  );
}

export function WebPreviewCard({ id, data, selected }: NodeProps & { data: WebData }) {
  const { board, ipc, newId } = useServices();
  const tabs = shownTabs(data);
  const active = activeTabOf(tabs, data.activeTab);
  const device = devicePreset(data.device);
  const [address, setAddress] = useState(active.url);
  const [reloads, setReloads] = useState<Record<string, number>>({});
  const [menuOpen, setMenuOpen] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);
  const [areaRef, area] = useMeasuredSize<HTMLDivElement>();
  useOutsidePress(menuRef, menuOpen, () => setMenuOpen(false));

  useEffect(() => setAddress(active.url), [active.id, active.url]);

  const setTabs = (next: PreviewTab[], activeId: string) => board.getState().updateNodeData(id, tabsPatch(next, activeId));
  const bump = (tabId: string) => setReloads((r) => ({ ...r, [tabId]: (r[tabId] ?? 0) + 1 }));
  const go = () => {
    const url = normalizePreviewUrl(address);
    setAddress(url);
    setTabs(
      tabs.map((t) => (t.id === active.id ? { ...t, url } : t)),
      active.id,
    );
    bump(active.id);
  };
  const addTab = () => {
    const tab = { id: newId(SHORT_ID_LEN), url: DEFAULT_PREVIEW_URL };
    setTabs([...tabs, tab], tab.id);
  };
  const close = (tabId: string) => {
    const next = closeTab(tabs, active.id, tabId);
    if (next) setTabs(next.tabs, next.activeId);
  };
  const openOutside = () => {
    const url = frameSource(active.url);
    if (!url) return;
    void openExternal(ipc, url);
  };
  const choose = (deviceId: string | null) => {
    board.getState().updateNodeData(id, { device: deviceId });
    setMenuOpen(false);
  };

  const scale = device ? deviceScale(device, area) : 1;
  const badge = device ? deviceBadge(device, scale) : null;
  // No font here carries a fit-to-tile glyph, so that one is drawn.
  const fitIcon = <Scan size={12} aria-hidden="true" className="wp-fit-icon" />;
  const deviceIcon = device ? (device.group === "phone" ? "📱" : "🖥") : fitIcon;
  const title = (
    <>
      {hostLabel(active.url)}
      {isLocalAddress(active.url) && <span className="wp-local">localhost</span>}
    </>
  );
  const presetItems = (group: DevicePreset["group"], prefix: string) =>
    devicePresets
      .filter((d) => d.group === group)
      .map((d) => (
        <button key={d.id} type="button" className={`st-menu-item${device?.id === d.id ? " on" : ""}`} onClick={() => choose(d.id)}>
          {prefix} {d.label}
        </button>
      ));
  const actions = (
    <div className="st-menu-anchor" ref={menuRef}>
      <button type="button" className={`st-btn${device ? " on" : ""}`} title="Device" onClick={() => setMenuOpen((o) => !o)}>
        {deviceIcon} ▾
      </button>
      {menuOpen && (
        <div className="st-menu wp-device-menu">
          <button type="button" className={`st-menu-item${device ? "" : " on"}`} onClick={() => choose(null)}>
            {fitIcon} Fit tile
          </button>
          <div className="st-menu-section">Displays</div>
          {presetItems("display", "🖥")}
          <div className="st-menu-section">Phones</div>
          {presetItems("phone", "📱")}
        </div>
      )}
    </div>
  );

  return (
    <StudioCardFrame id={id} selected={selected} icon="🌐" title={title} actions={actions} className="st-web" minWidth={300} minHeight={200}>
      <div className="wp-tabs" title="Drag to move">
        {tabs.map((t) => (
          <div
            key={t.id}
            className={`wp-tab nodrag${t.id === active.id ? " active" : ""}`}
            title={t.url}
            onClick={() => t.id !== active.id && setTabs(tabs, t.id)}
            onMouseDown={(e) => {
              if (e.button === 1) {
                e.preventDefault();
                close(t.id);
              }
            }}
          >
            <span className="wp-tab-host">{hostLabel(t.url)}</span>
            {tabs.length > 1 && (
              <button
                type="button"
                className="wp-tab-close"
                title="Close tab"
                onClick={(e) => {
                  e.stopPropagation();
                  close(t.id);
                }}
              >
                ×
              </button>
            )}
          </div>
        ))}
        <button type="button" className="wp-tab-add nodrag" title="New tab" onClick={addTab}>
          +
        </button>
      </div>
      <form
        className="wp-address nodrag"
        onSubmit={(e) => {
          e.preventDefault();
          go();
        }}
      >
        <button type="button" className="st-btn" title="Reload" onClick={() => bump(active.id)}>
          ↻
        </button>
        <input
          className="wp-url"
          value={address}
          spellCheck={false}
          aria-label="Address"
          onChange={(e) => setAddress(e.target.value)}
        />
        <button type="submit" className="st-btn">
          Go
        </button>
        <button type="button" className="st-btn" title="Open in browser" disabled={!frameSource(active.url)} onClick={openOutside}>
          ↗
        </button>
      </form>
      <div ref={areaRef} className={`wp-area nodrag nowheel${device ? " wp-area-device" : ""}`}>
        {tabs.map((t) => (
          <PreviewFrame key={t.id} tab={t} reload={reloads[t.id] ?? 0} shown={t.id === active.id} device={device} scale={scale} />
        ))}
        {badge && (
          <div className="wp-badge" title={badge.title}>
            {badge.text}
          </div>
        )}
      </div>
    </StudioCardFrame>
  );
}
