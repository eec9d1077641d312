// Debian's Chromium driven by playwright-core, headless. One browser per test file, a fresh
// context (its own storage) for every page.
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

let shared = null;

function browser() {
  shared ??= chromium.launch({ executablePath: ChromiumPath, headless: true, args: Args, timeout: 30_000 });
  return shared;
}

export async function newContext() {
  const b = await browser();
  return b.newContext({ viewport: { width: 1920, height: 1080 } });
}

// The browser for a test file that makes its own pages: {context, close}; close ends the
// browser too.
export async function launchBrowser() {
  const context = await newContext();
  return {
    context,
    close: async () => {
      await context.close();
      await closeBrowser();
    },
  };
}

// Call from the test file's after() hook.
export async function closeBrowser() {
  const b = shared;
  shared = null;
  if (b) await (await b).close();
}

// Collects what the page writes to its console and every uncaught error, for assertions and
// for a readable failure.
export function watchConsole(page) {
  const lines = [];
  page.on('console', (m) => lines.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => lines.push(`pageerror: ${e.message}`));
  return lines;
}
