/// <reference types="vitest/config" />
import { resolve } from "node:path";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

const root = import.meta.dirname;

export default defineConfig({
  plugins: [react()],
  // Pages are served from the app's own scheme by absolute path (/assets/...).
  base: "/",
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // WebKitGTK 2.40+ on Debian 12.
    target: ["es2021", "safari16"],
    // Small images stay files: the content-security policy allows no data: scripts,
    // and one file per asset keeps the embedded table simple.
    assetsInlineLimit: 0,
    // No <link rel="modulepreload">: the files come from the embedded table, so preloading
    // gains nothing, and WebKitGTK reports each preloaded chunk on the console as not used
    // within a few seconds, although the page imports it.
    modulePreload: false,
    rollupOptions: {
      input: {
        main: resolve(root, "index.html"),
        settings: resolve(root, "settings.html"),
        onboarding: resolve(root, "onboarding.html"),
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    restoreMocks: true,
  },
});
