// Views that load their code when first shown: cards, studios and panels that the first board
// does not need stay out of the page's first script.

import { lazy, Suspense, type ComponentType } from "react";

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
