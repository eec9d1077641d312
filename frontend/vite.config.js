import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// Every emitted file lives under /assets/ as <name>-<8-character tag>.<ext>; the native side
// serves the build by these exact keys, so the references and the keys come from one build.
const tagged = 'assets/[name]-[hash:8]';

export default defineConfig({
  plugins: [react()],
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    // Pictures stay files, never data: URLs, so every picture has its own key.
    assetsInlineLimit: 0,
    rolldownOptions: {
      output: {
        entryFileNames: `${tagged}.js`,
        chunkFileNames: `${tagged}.js`,
        assetFileNames: `${tagged}[extname]`,
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{js,jsx}'],
  },
});
