// A picture of the gallery once every thumbnail is in, taken in Debian's
// chromium, headless; then the page's "Close camera" ends the gallery.
//   node tests/browser/screenshot.mjs URL PNG
import {openPage} from './harness.mjs';

const [url, png] = process.argv.slice(2);
if (!url || !png) {
  console.error('usage: screenshot.mjs URL PNG');
  process.exit(2);
}
const {browser, page} = await openPage(url, {viewport: {width: 1280, height: 720}});
try {
  await page.waitForFunction(() => {
    const tiles = document.querySelectorAll('#grid > .tile').length;
    const shown = [...document.querySelectorAll('#grid img')].filter((i) => i.complete && i.naturalWidth > 0).length;
    return document.getElementById('conn-state').textContent === 'open' && tiles > 0 && shown === tiles;
  }, null, {timeout: 60000});
  await page.screenshot({path: png});
  await page.click('#close-camera');
  await page.waitForFunction(() => document.getElementById('conn-state').textContent === 'closed', null, {timeout: 30000});
} finally {
  await browser.close();
}
