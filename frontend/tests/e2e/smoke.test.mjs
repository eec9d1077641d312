import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { bridgeCalls } from './support/fake_bridge.mjs';
import { openPage } from './support/page_fixture.mjs';

let world;
before(async () => {
  world = await openPage({ results: { frontend_ready: null } });
});
after(async () => {
  await world?.close();
});

test('the built page boots, shows the product name and says it is ready once', async () => {
  const { page, server, consoleLines } = world;
  await page.getByRole('heading', { name: 'Vormu Talisbern - Lobby' }).waitFor({ timeout: 10_000 });
  assert.equal(await page.title(), 'Vormu Talisbern - Lobby');

  // Strict mode runs the mount effect twice; the native side must still hear it once. Wait
  // for the page to go quiet so a late second call would have arrived.
  await page.waitForLoadState('networkidle');
  const ready = (await bridgeCalls(page)).filter((c) => c.name === 'frontend_ready');
  assert.equal(ready.length, 1, consoleLines.join('\n'));

  // Only keys of the built table were asked for, and every one was there.
  assert.ok(server.requests.includes('/index.html'));
  assert.ok(server.requests.some((k) => /^\/assets\/index-[A-Za-z0-9_-]{8}\.js$/.test(k)), server.requests.join(' '));
  const failed = await page.evaluate(() =>
    performance.getEntriesByType('resource').filter((e) => e.responseStatus >= 400).map((e) => e.name),
  );
  assert.deepEqual(failed, []);
  assert.deepEqual(consoleLines.filter((l) => l.startsWith('error') || l.startsWith('pageerror')), []);
});

test('the data files are served from the page origin', async () => {
  const { page } = world;
  const lengths = await page.evaluate(async () => {
    const get = async (key) => (await (await fetch(key)).json()).length;
    return [await get('/avatars/manifest.json'), await get('/herbs/manifest.json')];
  });
  assert.deepEqual(lengths, [82, 116]);
});
