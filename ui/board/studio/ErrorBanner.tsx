import { useServices } from "../../app/servicesContext";
import { GROQ_KEY_MESSAGE } from "../errors";

/** The studio error line; the Groq key hint carries a way to the settings. */
export function ErrorBanner({ message }: { message: string }) {
  const { ui } = useServices();
  if (!message) return null;
  return (
    <div className="st-error st-pad-sm st-row nodrag">
      <span className="st-grow">{message}</span>
      {message === GROQ_KEY_MESSAGE && (
        <button type="button" className="st-btn primary" onClick={() => ui.getState().openSettings()}>
          Open Settings
        </button>
      )}
    </div>
  );
}
