// Views that load their code when first shown: cards, studios, panels, dialogs and overlays
// that the first board does not need stay out of the page's first script.

import { lazy, Suspense, useState, type ComponentType } from "react";

/**
 * A component that loads `load`'s component the first time it is rendered; until then it
 * shows an empty element of the given class (cards keep their size meanwhile).
 */
export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>, fallbackClass = "view-loading"): ComponentType<P> {
  const Loaded = lazy(async () => ({ default: await load() }));
  function LazyView(props: P) {
    return (
      <Suspense fallback={<div className={fallbackClass} />}>
        <Loaded {...props} />
      </Suspense>
    );
  }
  return LazyView;
}

/** A view whose code loads on first use, with a way to load it ahead. */
export type OnFirstUse<P extends object> = ComponentType<P> & {
  /** Loads the view's code (once); a view rendered after it has settled is drawn at once. */
  preload(): Promise<void>;
};

/**
 * For a dialog or an overlay, which has nothing to hold a place for: a component that loads
 * `load`'s component when first rendered and draws nothing meanwhile. Once the code is in
 * (see `preload`), a new instance draws the view at once, in the same render.
 */
export function onFirstUse<P extends object>(load: () => Promise<ComponentType<P>>): OnFirstUse<P> {
  let ready: ComponentType<P> | undefined;
  let loading: Promise<ComponentType<P>> | undefined;
  const preload = () => (loading ??= load().then((c) => (ready = c)));
  const Loaded = lazy(async () => ({ default: await preload() }));
  function Deferred(props: P) {
    return (
      <Suspense fallback={null}>
        <Loaded {...props} />
      </Suspense>
    );
  }
  function View(props: P) {
    // Each instance keeps the one shape it started with, so that the code arriving never
    // remounts (and resets) a view already shown.
    const [Shown] = useState<ComponentType<P>>(() => ready ?? Deferred);
    return <Shown {...props} />;
  }
  return Object.assign(View, { preload: () => preload().then(() => {}) });
}
