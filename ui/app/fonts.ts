// The hand-writing face, bundled with the interface so that nothing is
// fetched from outside; the fallbacks of --font-hand apply while it loads.
import "@fontsource/caveat/400.css";
import "@fontsource/caveat/500.css";
import "@fontsource/caveat/600.css";
import "@fontsource/caveat/700.css";
