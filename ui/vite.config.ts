import { defineConfig, type Plugin } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The dev server's React refresh preamble is an inline script and its HMR
// channel a websocket; relax the page policy for `vite` (serve) only, so the
// built index.html keeps the strict policy.
function devContentSecurityPolicy(): Plugin {
  return {
    name: 'tarnwell-dev-csp',
    apply: 'serve',
    transformIndexHtml(html) {
      return html
        .replace("script-src 'self'", "script-src 'self' 'unsafe-inline'")
        .replace("connect-src 'self'", "connect-src 'self' ws: wss:");
    },
  };
}

export default defineConfig({
  base: '/',
  plugins: [react(), devContentSecurityPolicy()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
  },
  server: {
    proxy: {
      '/invoke': 'http://127.0.0.1:11116',
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    css: false,
    clearMocks: true,
    restoreMocks: true,
    // CI machines run this beside the native tests; a slow case must not fail for its pace.
    testTimeout: 30_000,
  },
});
