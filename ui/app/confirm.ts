// Yes/no questions to the user. The window layer answers window.confirm
// asynchronously (a promise of the choice); a plain browser answers at once.
// Either way callers get a promise.

export type Confirm = (message: string) => Promise<boolean>;

export const confirmAsync: Confirm = async (message) => {
  if (typeof window === "undefined" || typeof window.confirm !== "function") return false;
  try {
    const answer: unknown = window.confirm(message);
    return (await answer) === true;
  } catch {
    return false;
  }
};
