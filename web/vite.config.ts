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
    // The machine is shared: a screen test may wait on a busy core.
    testTimeout: 20000,
    setupFiles: ['src/test/setup.ts'],
  },
});
