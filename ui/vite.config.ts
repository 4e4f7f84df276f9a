/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { firstScriptCheck } from "./build/firstScript";
import { firstStylesInScript } from "./build/firstStyles";
import { preloadFirstScript } from "./build/preloadFirst";

// The built page is served by the native side from its own scheme
// (corvessa://localhost/), so every asset is referenced relative to the page.

// The development server's answers carry the content-security policy of the embedded page
// (src/assets/policy.cpp) with the two relaxations the server needs, here only: the React
// Refresh preamble is an inline module script, and hot updates come over the server's web
// socket. Handler attributes and eval stay refused.
const devServer = "localhost:1420";
const devPolicy = [
  "default-src 'self'",
  "script-src 'self' 'unsafe-inline'",
  "script-src-attr 'none'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data: blob: http: https:",
  "font-src 'self' data:",
  `connect-src 'self' ws://${devServer}`,
  "frame-src http: https:",
  "worker-src 'self'",
  "object-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
  "frame-ancestors 'none'",
].join("; ");

export default defineConfig({
  base: "./",
  plugins: [react(), firstScriptCheck(), firstStylesInScript(), preloadFirstScript()],
  clearScreen: false,
  // Characters beyond ASCII are written as escapes, so that the engine keeps each script in one
  // byte a character (see build/firstScript.ts).
  esbuild: { charset: "ascii" },
  server: {
    port: 1420,
    strictPort: true,
    host: "localhost",
    headers: { "Content-Security-Policy": devPolicy },
  },
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
  },
  test: {
    environment: "jsdom",
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["node_modules/**", "dist/**"],
    setupFiles: ["app/testing/setup.ts"],
    restoreMocks: true,
  },
});
