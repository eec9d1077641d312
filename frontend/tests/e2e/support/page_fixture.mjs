// One page test's world: the built page served on loopback, a browser with the fake bridge,
// and one tab. Tear down with close().
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, watchConsole } from './browser.mjs';
import { installFakeBridge } from './fake_bridge.mjs';
import { serveDir } from './static_server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// CTest points at the build's own output; by hand, `npm run build` leaves it in frontend/dist.
export const DistDir = process.env.VORMU_PAGE_DIST || path.resolve(here, '../../../dist');

export async function openPage({ results = {}, errors = {} } = {}) {
  const server = await serveDir(DistDir);
  let browser;
  try {
    browser = await launchBrowser();
    await installFakeBridge(browser.context, { results, errors });
    const page = browser.context.pages()[0] ?? (await browser.context.newPage());
    const consoleLines = watchConsole(page);
    await page.goto(`${server.origin}/index.html`);
    return {
      page,
      server,
      consoleLines,
      close: async () => {
        await browser.close();
        await server.close();
      },
    };
  } catch (err) {
    await browser?.close();
    await server.close();
    throw err;
  }
}
