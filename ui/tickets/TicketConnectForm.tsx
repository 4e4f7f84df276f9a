import { useState } from "react";
import { useServices } from "../app/servicesContext";
import type { TicketsConfig } from "../app/ipc/types";
import { errorText } from "../board/errors";
import { isConnected } from "./TicketsCard";
import type { ProviderId } from "./workOrder";

const TOKEN_PAGES: Record<ProviderId, { label: string; url: string }> = {
  clickup: { label: "ClickUp → Settings → Apps", url: "https://app.clickup.com/settings/apps" },
  jira: { label: "Atlassian → Security → API tokens", url: "https://id.atlassian.com/manage-profile/security/api-tokens" },
};

export interface TicketConnectFormProps {
  provider: ProviderId;
  config: TicketsConfig;
  onDone(): void;
}

/** Connects, updates or disconnects one tracker; the token never leaves the native side once stored. */
export function TicketConnectForm({ provider, config, onDone }: TicketConnectFormProps) {
  const { ipc } = useServices();
  const connected = isConnected(config, provider);
  const jira = provider === "jira";
  const [site, setSite] = useState(config.jiraSite ?? "");
  const [email, setEmail] = useState(config.jiraEmail ?? "");
  const [token, setToken] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const page = TOKEN_PAGES[provider];
  const ready = !busy && token.trim() !== "" && (!jira || (site.trim() !== "" && email.trim() !== ""));

  const run = async (call: () => Promise<unknown>, clearToken: boolean) => {
    if (busy) return;
    setBusy(true);
    setError("");
    try {
      await call();
    } catch (err) {
      setError(errorText(err));
      setBusy(false);
      return;
    }
    setBusy(false);
    if (clearToken) setToken("");
    onDone();
  };
  const submit = () => {
    if (!ready) return;
    void run(() => (jira ? ipc.tickets.setJira(site, email, token) : ipc.tickets.setClickUp(token)), true);
  };
  const disconnect = () => void run(() => (jira ? ipc.tickets.setJira(null, null, null) : ipc.tickets.setClickUp(null)), false);

  return (
    <div className="tk-form nodrag nowheel">
      <div className="tk-form-title">
        {connected ? "Update" : "Connect"} {jira ? "Jira Cloud" : "ClickUp"}
      </div>
      {jira && (
        <>
          <input className="tk-input" name="site" value={site} placeholder="your-team.atlassian.net" onChange={(e) => setSite(e.target.value)} />
          <input className="tk-input" name="email" value={email} placeholder="you@company.com" onChange={(e) => setEmail(e.target.value)} />
        </>
      )}
      <input
        className="tk-input"
        name="token"
        type="password"
        value={token}
        placeholder={jira ? "API token" : "Personal API token (pk_…)"}
        onChange={(e) => setToken(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") submit();
        }}
      />
      <div className="tk-hint">
        Create one in{" "}
        <a
          href={page.url}
          onClick={(e) => {
            e.preventDefault();
            ipc.openUrl(page.url).catch(() => {});
          }}
        >
          {page.label}
        </a>
        . The credentials stay on this computer and never enter the board file.
      </div>
      {error && <div className="tk-error">{error}</div>}
      <div className="tk-form-buttons">
        <button type="button" className="tk-primary" disabled={!ready} onClick={submit}>
          {busy ? "Checking…" : connected ? "Save" : "Connect"}
        </button>
        {connected && (
          <>
            <button type="button" disabled={busy} onClick={disconnect}>
              Disconnect
            </button>
            <button type="button" disabled={busy} onClick={onDone}>
              Cancel
            </button>
          </>
        )}
      </div>
    </div>
  );
}
