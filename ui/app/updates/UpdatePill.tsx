// The top-centre pill that shows a downloaded, verified update and restarts into it.

import { useEffect, useRef, useState } from "react";
import { errorText } from "../../board/errors";
import type { UpdateInfo } from "../ipc";
import { useServices } from "../servicesContext";
import { updateTooltip } from "./text";
import "./updates.css";

export function UpdatePill() {
  const { update } = useServices().ipc;
  const [readyInfo, setReadyInfo] = useState<UpdateInfo | null>(null);
  const [requestRunning, setRequestRunning] = useState(false);
  const [failureText, setFailureText] = useState<string | null>(null);
  const mounted = useRef(false);

  useEffect(() => {
    mounted.current = true;
    // A null answer never hides a shown update; a later one replaces it.
    const accept = (info: UpdateInfo | null | undefined) => {
      if (mounted.current && info != null) setReadyInfo(info);
    };
    update.status().then(accept, () => {});
    const subscription = update.onReady(accept);
    subscription.catch(() => {});
    const onFocus = () => {
      update.check().then(accept, () => {});
    };
    window.addEventListener("focus", onFocus);
    return () => {
      mounted.current = false;
      window.removeEventListener("focus", onFocus);
      subscription.then((unlisten) => unlisten(), () => {}).catch(() => {});
    };
  }, [update]);

  if (readyInfo === null) return null;

  const restart = () => {
    setRequestRunning(true);
    setFailureText(null);
    update.install().then(
      () => {
        // The application restarts; the pill stays as it is until then.
      },
      (err: unknown) => {
        if (!mounted.current) return;
        setFailureText(errorText(err));
        setRequestRunning(false);
      },
    );
  };

  const failed = failureText !== null;
  return (
    <div className="update-pill" title={updateTooltip(readyInfo)}>
      <span className="update-dot" />
      <span>{failed ? "Update failed" : `Corvessa ${readyInfo.version} is ready`}</span>
      <button type="button" className="update-btn" disabled={requestRunning} onClick={restart}>
        {requestRunning ? "Restarting…" : failed ? "Retry" : "Restart"}
      </button>
    </div>
  );
}
