import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// Every emitted file lives under /assets/ as <name>-<8-character tag>.<ext>; the native side
// serves the build by these exact keys, so the references and the keys come from one build.
const tagged = 'assets/[name]-[hash:8]';

// Build settings of the page. CMake passes its cache variables of the same names in the
// environment (frontend/CMakeLists.txt); these defaults are CMake's, for a build by hand.
export const PageSettingDefaults = {
  VORMU_PAGE_DEV_NICKS: 'talisbern,vormu_dev,lobby_tester',
  VORMU_PAGE_SUPPORT_HANDLE: '@vormu_support',
  VORMU_PAGE_SUPPORT_LINK: 'https://t.me/vormu_support',
  VORMU_PAGE_SUPPORT_TEXT: 'vormu_support',
  VORMU_PAGE_VK_URL: 'https://vk.com/vormu_talisbern',
  VORMU_PAGE_TELEGRAM_URL: 'https://t.me/vormu_talisbern',
};

const define = Object.fromEntries(
  Object.entries(PageSettingDefaults).map(([name, fallback]) => [`__${name}__`, JSON.stringify(process.env[name] ?? fallback)]),
);

export default defineConfig({
  plugins: [react()],
  define,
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
    // The suite runs beside the native tests on a shared machine; slow is not wrong.
    testTimeout: 30_000,
    include: ['src/**/*.test.{js,jsx}'],
  },
});
