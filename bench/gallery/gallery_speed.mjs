// The gallery's speed over a line that lmr-camsim paces at its real rate,
// seen from Debian's chromium:
//   1. from the start of `lmr camera gallery` to the first thumbnail on the
//      page, against the open (the gallery's own "open" event) plus one
//      thumbnail's transfer plus 0.2 s;
//   2. the thumbnails' line rate against `lmr camera get 1-N --thumbnail`
//      (which reads each thumbnail object twice: once for the name's
//      information, once for the file) on the same line;
//   3. how long the page's other requests take while a picture downloads;
//   4. a second visit: the thumbnails shown before the line is read.
//   node bench/gallery/gallery_speed.mjs [BUILD_DIR] [BAUD] [PICTURES]
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {createRequire} from 'node:module';
import {fileURLToPath} from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const require = createRequire(path.join(root, 'tests', 'browser', 'package.json'));
const {chromium} = require('playwright-core');
const {Camera, Gallery, browserPath, launchOptions} = await import(path.join(root, 'tests', 'browser', 'harness.mjs'));

const build = path.resolve(process.argv[2] || path.join(root, 'build'));
const baud = process.argv[3] || '115200';
const count = Number(process.argv[4] || 8);
const lmr = path.join(build, 'tools', 'lmr', 'lmr');
const camsimPath = path.join(build, 'tools', 'camsim', 'lmr-camsim');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lmr-gallery-bench-'));
const now = () => performance.now();
const ms = (x) => x.toFixed(0) + ' ms';

const camera = await Camera.start(camsimPath, work, ['--samples', String(count), '--pace', '--top-speed', baud]);
const browser = await chromium.launch(launchOptions(browserPath()));
try {
  // The peer: the same thumbnails through lmr get, and lmr's open alone.
  let t = now();
  execFileSync(lmr, ['camera', '-p', camera.port, 'lcd', '0']);
  const cliOpen = now() - t;
  t = now();
  execFileSync(lmr, ['camera', '-p', camera.port, 'get', `1-${count}`, '--thumbnail', '-d', path.join(work, 'peer')]);
  const peerTime = now() - t - cliOpen;
  const bytes = fs.readdirSync(path.join(work, 'peer')).reduce((n, f) => n + fs.statSync(path.join(work, 'peer', f)).size, 0);
  const peerRate = (2 * bytes) / (peerTime / 1000);

  async function visit() {
    const page = await browser.newPage();
    const start = now();
    const gallery = await Gallery.start(lmr, camera.port, path.join(work, 'into'), work);
    await page.addInitScript(() => {
      window.benchTimes = {};
      const seen = (what) => { if (!(what in window.benchTimes)) window.benchTimes[what] = performance.timeOrigin + performance.now(); };
      new MutationObserver(() => {
        if (document.getElementById('conn-state')?.textContent === 'open') seen('open');
      }).observe(document, {subtree: true, childList: true, characterData: true});
      // A thumbnail is on the page once its image has loaded.
      document.addEventListener('load', (ev) => {
        if (ev.target.tagName !== 'IMG' || !ev.target.closest('#grid')) return;
        const n = [...document.querySelectorAll('#grid img')].filter((i) => i.complete && i.naturalWidth > 0).length;
        seen('first');
        seen('img' + n);
      }, true);
    });
    await page.goto(gallery.url);
    await page.waitForFunction((n) => [...document.querySelectorAll('#grid img')].filter((i) => i.complete && i.naturalWidth > 0).length === n
      && document.getElementById('to-come').textContent === '', count, {timeout: 600000});
    // Every thumbnail read again on this visit (the cache's ones are checked).
    await page.waitForFunction(async () => {
      const t = sessionStorage.getItem('lumora-token');
      const s = await (await fetch('/api/state', {headers: {'X-Lumora-Token': t}})).json();
      return s.connection.toCome === 0 && s.running === 0;
    }, null, {timeout: 600000, polling: 200});
    const times = await page.evaluate(() => window.benchTimes);
    const origin = performance.timeOrigin;
    const rel = (k) => times[k] - origin - start;
    return {page, gallery, start, times, rel};
  }

  const first = await visit();
  const openAt = first.rel('open');
  const firstAt = first.rel('first');
  const allAt = first.rel('img' + count);
  const perThumb = (allAt - openAt) / count;
  const galleryRate = bytes / ((allAt - openAt) / 1000);
  console.log(`line ${baud} baud, ${count} thumbnails, ${bytes} bytes`);
  console.log(`1. first thumbnail on the page ${ms(firstAt)} after the start; open ${ms(openAt)} + one thumbnail ${ms(perThumb)} + 200 ms = ${ms(openAt + perThumb + 200)}: ${firstAt <= openAt + perThumb + 200 ? 'within' : 'OVER'}`);
  console.log(`2. thumbnails at ${(galleryRate / 1024).toFixed(1)} KiB/s; lmr get --thumbnail's thumbnail objects at ${(peerRate / 1024).toFixed(1)} KiB/s: ratio ${(galleryRate / peerRate).toFixed(3)}`);

  // 3. While the largest picture downloads: the page's other requests.
  const {page, gallery} = first;
  const lat = await page.evaluate(async (n) => {
    const t = sessionStorage.getItem('lumora-token');
    const h = {'X-Lumora-Token': t};
    await fetch('/api/download', {method: 'POST', headers: h, body: new URLSearchParams({pictures: String(n)})});
    const times = [];
    const until = performance.now() + 3000;
    while (performance.now() < until) {
      for (const p of ['/api/state', '/api/thumbnail/1', '/api/settings']) {
        const a = performance.now();
        await (await fetch(p, {headers: h})).arrayBuffer();
        times.push(performance.now() - a);
      }
    }
    const s = await (await fetch('/api/state', {headers: h})).json();
    times.sort((x, y) => x - y);
    return {n: times.length, median: times[times.length >> 1], worst: times[times.length - 1], running: s.running};
  }, count >= 3 ? 3 : 1);
  console.log(`3. during a download (still running: ${lat.running > 0}): ${lat.n} requests, median ${lat.median.toFixed(1)} ms, worst ${lat.worst.toFixed(1)} ms (goal 50 ms)`);
  await page.evaluate(async () => {
    const t = sessionStorage.getItem('lumora-token');
    await fetch('/api/close', {method: 'POST', headers: {'X-Lumora-Token': t}});
  });
  await gallery.exited(60000);
  await page.close();

  // 4. The second visit: shown from the cache.
  const second = await visit();
  console.log(`4. second visit: all ${count} thumbnails on the page ${ms(second.rel('img' + count))} after the start (open ${ms(second.rel('open'))}); first visit ${ms(allAt)}`);
  await second.gallery.stop();
} finally {
  await browser.close();
  camera.stop();
  fs.rmSync(work, {recursive: true, force: true});
}
