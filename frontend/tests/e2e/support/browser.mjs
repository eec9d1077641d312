// Debian's Chromium driven by playwright-core, headless, with a fresh profile folder that is
// removed on close.
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const ChromiumPath = process.env.VORMU_CHROMIUM || '/usr/bin/chromium';
const Args = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

export async function launchBrowser() {
  const profile = await fs.mkdtemp(path.join(os.tmpdir(), 'vormu-page-e2e-'));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: ChromiumPath,
      headless: true,
      args: Args,
      viewport: { width: 1920, height: 1080 },
      timeout: 30_000,
    });
  } catch (err) {
    await fs.rm(profile, { recursive: true, force: true });
    throw err;
  }
  return {
    context,
    close: async () => {
      await context.close();
      await fs.rm(profile, { recursive: true, force: true });
    },
  };
}

// Collects what the page writes to its console and every uncaught error, for assertions and
// for a readable failure.
export function watchConsole(page) {
  const lines = [];
  page.on('console', (m) => lines.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => lines.push(`pageerror: ${e.message}`));
  return lines;
}
