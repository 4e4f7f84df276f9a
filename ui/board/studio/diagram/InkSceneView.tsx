import { useEffect, useMemo, useRef, useState } from "react";
import { useServices } from "../../../app/servicesContext";
import { animateInk, buildInkSvg, loadRough } from "./ink";
import { chooseInkLayout, type InkScene } from "./scene";
import type { RoughGenerator } from "roughjs/bin/generator";

interface Props {
  scene: InkScene;
  animKey: number;
  onChange?: (scene: InkScene) => void;
  onSvg?: (svg: SVGSVGElement | null) => void;
}

interface EditTarget {
  role: string;
  key: string;
  value: string;
  x: number;
  y: number;
  w: number;
  size: number;
  mono: boolean;
}

/** The hand-drawn drawing of a scene; replays the draw-in when `animKey` changes to a non-zero value. */
export function InkSceneView({ scene, animKey, onChange, onSvg }: Props) {
  const { clock } = useServices();
  const host = useRef<HTMLDivElement>(null);
  const [gen, setGen] = useState<RoughGenerator | null>(null);
  const [svgEl, setSvgEl] = useState<SVGSVGElement | null>(null);
  const [edit, setEdit] = useState<EditTarget | null>(null);
  const layout = useMemo(() => chooseInkLayout(scene), [scene]);

  useEffect(() => {
    let live = true;
    void loadRough().then((g) => live && setGen(() => g));
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    const box = host.current;
    if (!gen || !box) return;
    const svg = buildInkSvg(document, gen, scene, layout);
    svg.classList.add("ink-svg");
    box.replaceChildren(svg);
    setSvgEl(svg);
    onSvg?.(svg);
    return () => onSvg?.(null);
    // onSvg is a stable setter of the card
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [gen, scene, layout]);

  const lastKey = useRef(animKey);
  useEffect(() => {
    if (!svgEl || animKey === 0 || animKey === lastKey.current) {
      lastKey.current = animKey;
      return;
    }
    lastKey.current = animKey;
    return animateInk(svgEl, (fn, ms) => clock.setTimeout(fn, ms), (h) => clock.clearTimeout(h));
  }, [svgEl, animKey, clock]);

  const onDoubleClick = (e: React.MouseEvent) => {
    if (!onChange) return;
    const t = (e.target as Element).closest("text[data-edit]");
    const g = t?.closest("g[data-kind]") as SVGGElement | null;
    if (!t || !g) return;
    const role = t.getAttribute("data-edit")!;
    const key = g.dataset.key ?? "";
    const W = layout.width;
    let target: Omit<EditTarget, "role" | "key" | "value"> | null = null;
    if (role === "title") target = { x: W / 2 - 220, y: layout.titleY - 22, w: 440, size: 30, mono: false };
    else if (role === "group") {
      const b = layout.groups.find((x) => x.group.id === key);
      if (b) target = { x: b.x + 6, y: b.y + 2, w: Math.max(160, b.w / 2), size: 19, mono: false };
    } else if (role === "label" || role === "sub") {
      const b = layout.shapes.find((x) => x.shape.id === key);
      if (b && role === "label") target = { x: b.x + 6, y: b.cy - (b.shape.sub ? 24 : 15), w: b.w - 12, size: 21, mono: false };
      if (b && role === "sub") target = { x: b.x + 6, y: b.cy + 2, w: b.w - 12, size: 11, mono: true };
    } else if (role === "edge") {
      const ep = layout.edges.find((x) => String(x.idx) === key);
      if (ep) target = { x: ep.mid.x - 80, y: ep.mid.y - 15, w: 160, size: 17, mono: false };
    }
    if (target) setEdit({ ...target, role, key, value: t.textContent ?? "" });
  };

  const commit = (value: string) => {
    if (!edit || !onChange) return;
    const v = value.trim();
    const next: InkScene = {
      ...scene,
      groups: scene.groups.map((g) => ({ ...g })),
      shapes: scene.shapes.map((s) => ({ ...s })),
      edges: scene.edges.map((x) => ({ ...x })),
    };
    if (edit.role === "title") next.title = v;
    else if (edit.role === "group") {
      const g = next.groups.find((x) => x.id === edit.key);
      if (g && v) g.label = v;
    } else if (edit.role === "label") {
      const s = next.shapes.find((x) => x.id === edit.key);
      if (s && v) s.label = v;
    } else if (edit.role === "sub") {
      const s = next.shapes.find((x) => x.id === edit.key);
      if (s) {
        if (v) s.sub = v;
        else delete s.sub;
      }
    } else if (edit.role === "edge") {
      const x = next.edges[Number(edit.key)];
      if (x) {
        if (v) x.label = v;
        else delete x.label;
      }
    }
    setEdit(null);
    onChange(next);
  };

  return (
    <div className="ink-stage nowheel" onDoubleClick={onDoubleClick}>
      <div ref={host} className="ink-host" />
      {edit && svgEl && (
        <EditField edit={edit} svg={svgEl} width={layout.width} height={layout.height} onCommit={commit} onCancel={() => setEdit(null)} />
      )}
    </div>
  );
}

function EditField({
  edit,
  svg,
  width,
  height,
  onCommit,
  onCancel,
}: {
  edit: EditTarget;
  svg: SVGSVGElement;
  width: number;
  height: number;
  onCommit: (v: string) => void;
  onCancel: () => void;
}) {
  const input = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  // Place the field over the drawing's coordinates as the SVG is scaled on screen.
  const r = svg.getBoundingClientRect();
  const parent = svg.parentElement?.getBoundingClientRect() ?? r;
  const scale = r.width > 0 ? Math.min(r.width / width, r.height / height) : 1;
  const ox = r.left - parent.left + (r.width - width * scale) / 2;
  const oy = r.top - parent.top + (r.height - height * scale) / 2;
  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    if (commit) onCommit(input.current?.value ?? "");
    else onCancel();
  };
  return (
    <input
      ref={input}
      className={`ink-edit nodrag${edit.mono ? " mono" : ""}`}
      data-edit-field="1"
      defaultValue={edit.value}
      style={{
        left: ox + edit.x * scale,
        top: oy + edit.y * scale,
        width: edit.w * scale,
        height: (edit.size + 16) * scale,
        fontSize: edit.size * scale,
      }}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") finish(true);
        else if (e.key === "Escape") finish(false);
      }}
      onBlur={() => finish(true)}
    />
  );
}
