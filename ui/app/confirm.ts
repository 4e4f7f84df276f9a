// The page's OK/Cancel question. The window layer answers `window.confirm`
// later (it returns a promise there); a plain browser answers at once. Both
// come out as a promise of true for OK.

export function confirmAsync(message: string): Promise<boolean> {
  try {
    const answer: unknown = window.confirm(message);
    return Promise.resolve(answer).then(
      (ok) => ok === true,
      () => false,
    );
  } catch {
    return Promise.resolve(false);
  }
}
