// The device pixel ratio changed under the page, the CSS size kept: a window moved to a screen
// of another scale. Headless Chromium changes the ratio and what media queries match, but
// tells no media query list of the change, so the page's lists are noted as they are made and
// told here, as a browser tells them.
export function noteMediaLists() {
  const lists = [];
  const make = window.matchMedia.bind(window);
  window.matchMedia = (query) => {
    const list = make(query);
    lists.push({ list, matched: list.matches });
    return list;
  };
  window.__tellMediaLists = () => {
    for (const l of lists)
      if (l.list.matches !== l.matched) {
        l.matched = l.list.matches;
        l.list.dispatchEvent(new MediaQueryListEvent('change', { matches: l.matched, media: l.list.media }));
      }
  };
}

// The emulation holds while its session is open.
export async function setPixelRatio(page, ratio) {
  page.__cdp ??= await page.context().newCDPSession(page);
  await page.__cdp.send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 720, deviceScaleFactor: ratio, mobile: false });
  await page.evaluate(() => window.__tellMediaLists());
}
