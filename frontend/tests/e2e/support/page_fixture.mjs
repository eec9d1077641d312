// One page test's world: the built page served on loopback the way the launcher serves it,
// a browser with the scripted bridge installed before the page's scripts, and one tab.
// Tear down with close().
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { closeBrowser, newContext, watchConsole } from './browser.mjs';
import { readPixelText } from '../../support/pixel_text.js';

export { closeBrowser };
import { serveDir } from './static_server.mjs';
import { installScriptedBridge } from '../../support/scripted_bridge.js';

const here = path.dirname(fileURLToPath(import.meta.url));
// CTest points at the build's own output; by hand, `npm run build` leaves it in frontend/dist.
export const DistDir = process.env.VORMU_PAGE_DIST || path.resolve(here, '../../../dist');

// `script` is the scripted bridge's script (answers, listens, serverHost); `beforeGoto` runs
// with the page before it loads (routes and the like). With `clock` the page runs on
// Playwright's clock, paused once the page has loaded: its timers fire only by
// page.clock.runFor, so a loaded machine cannot shift them.
export async function openPage(script = {}, { beforeGoto, storage, clock = false } = {}) {
  const server = await serveDir(DistDir);
  let context;
  try {
    context = await newContext();
    await context.addInitScript(installScriptedBridge, script);
    if (storage)
      await context.addInitScript((entries) => {
        if (sessionStorage.getItem('__seeded')) return;
        sessionStorage.setItem('__seeded', '1');
        for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
      }, storage);
    const page = await context.newPage();
    const consoleLines = watchConsole(page);
    const requested = [];
    page.on('request', (r) => requested.push(r.url()));
    if (beforeGoto) await beforeGoto(page);
    if (clock) await page.clock.install();
    await page.goto(`${server.origin}/index.html`);
    // A little ahead of the page's time, which runs on until the pause.
    if (clock) await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 2000);
    return {
      page,
      server,
      consoleLines,
      requested,
      log: () => page.evaluate(() => window.__vormuScript.log),
      calls: (name) => page.evaluate((n) => window.__vormuScript.calls(n), name),
      emit: (event, payload) => page.evaluate(([e, p]) => window.__vormuScript.emit(e, p), [event, payload]),
      settle: (name, n, outcome) => page.evaluate(([a, b, c]) => window.__vormuScript.settle(a, b, c), [name, n, outcome]),
      settleListen: (event, n, outcome) =>
        page.evaluate(([a, b, c]) => window.__vormuScript.settleListen(a, b, c), [event, n, outcome]),
      frameState: () => page.getAttribute('[data-frame-state]', 'data-frame-state'),
      // The pixel text under the first element that matches.
      pixelText: (selector) => page.$eval(selector, readPixelText),
      close: async () => {
        await context.close();
        await server.close();
      },
    };
  } catch (err) {
    await context?.close();
    await server.close();
    throw err;
  }
}
