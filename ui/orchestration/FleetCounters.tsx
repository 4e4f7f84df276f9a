// The status counters of the top bar: working, needing the user and resting
// consoles of the shown workspace; a press opens or closes the Mission Map.

import { useBoard } from "../app/servicesContext";
import { shownWorkspace } from "../board/boardStore";
import { fleetCounts, type MissionMapStore } from "./fleet";
import "./fleet.css";

export function makeFleetCounters(missionMap: MissionMapStore) {
  return function FleetCounters() {
    // One text per change of the counts, so unrelated board edits do not re-render.
    const key = useBoard((s) => {
      const n = fleetCounts(shownWorkspace(s));
      return `${n.working}|${n.needs}|${n.resting}`;
    });
    const [working, needs, resting] = key.split("|").map(Number) as [number, number, number];
    return (
      <button
        type="button"
        className="fleet-counters"
        title="Mission Map"
        data-tour="missionmap"
        onClick={() => missionMap.getState().toggle()}
      >
        <span className="fleet-counter is-working" aria-label="working">
          <span className="fleet-dot" />
          {working}
        </span>
        <span className={`fleet-counter is-needs${needs > 0 ? " is-on" : ""}`} aria-label="needs you">
          <span className="fleet-dot" />
          {needs}
        </span>
        <span className="fleet-counter is-resting" aria-label="resting">
          <span className="fleet-dot" />
          {resting}
        </span>
      </button>
    );
  };
}
