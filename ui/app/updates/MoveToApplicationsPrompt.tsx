// The start-up prompt that offers to move the application into the Applications folder.

import { useEffect, useRef, useState } from "react";
import { errorText } from "../../board/errors";
import type { KeyValueStorage } from "../../board/uiStore";
import type { AppLocation } from "../ipc";
import { browserStorage } from "../services";
import { useServices } from "../servicesContext";
import { bundleFolder, readDismissed, writeDismissed } from "./text";
import "./updates.css";

export function MoveToApplicationsPrompt({ storage }: { storage?: KeyValueStorage | null }) {
  const { appLocation } = useServices().ipc;
  const store = storage === undefined ? browserStorage() : storage;
  const [offeredLocation, setOfferedLocation] = useState<AppLocation | null>(null);
  const [requestRunning, setRequestRunning] = useState(false);
  const [failureText, setFailureText] = useState<string | null>(null);
  const query = useRef<Promise<AppLocation | null> | null>(null);
  const mounted = useRef(false);

  useEffect(() => {
    mounted.current = true;
    // One location query per start, however often the effect runs.
    query.current ??= appLocation.get();
    query.current.then(
      (location) => {
        if (!mounted.current || location == null || location.inApplications) return;
        if (readDismissed(store) === location.path) return;
        setOfferedLocation(location);
      },
      () => {},
    );
    return () => {
      mounted.current = false;
    };
  }, [appLocation, store]);

  if (offeredLocation === null) return null;
  const path = offeredLocation.path ?? "";

  const notNow = () => {
    writeDismissed(store, path);
    setOfferedLocation(null);
  };

  const move = () => {
    setRequestRunning(true);
    setFailureText(null);
    appLocation.moveToApplications().then(
      () => {
        // The installed copy starts and this one quits; "Moving…" stays until then.
      },
      (err: unknown) => {
        if (!mounted.current) return;
        setFailureText(errorText(err));
        setRequestRunning(false);
      },
    );
  };

  return (
    <div className="move-apps-back">
      <div className="move-apps" role="dialog" aria-labelledby="move-apps-title">
        <h2 className="move-apps-title" id="move-apps-title">
          Move Corvessa to Applications?
        </h2>
        <p>
          Corvessa is running from <code>{bundleFolder(path)}</code>. Move it to your Applications
          folder so it can update itself automatically.
        </p>
        {failureText !== null && <p className="move-apps-error">{failureText}</p>}
        <div className="move-apps-actions">
          <button type="button" className="move-apps-secondary" disabled={requestRunning} onClick={notNow}>
            Not now
          </button>
          <button type="button" className="move-apps-primary" disabled={requestRunning} onClick={move}>
            {requestRunning ? "Moving…" : "Move to Applications"}
          </button>
        </div>
      </div>
    </div>
  );
}
