import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The shell embeds dist/ as-is: one entry page, one script and one style
// sheet under assets/, plus the pictures copied from public/.
export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
    // Hang guards, not speed limits: on a machine loaded by other work a heavy screen test (a
    // pool of 1,000 tiles, a timeline of 1,000 clips) takes many times its quiet second.
    testTimeout: 120_000,
    hookTimeout: 120_000,
    teardownTimeout: 60_000,
    setupFiles: ['src/test/setup.ts'],
  },
});
