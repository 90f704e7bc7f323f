// The gallery's speed over a line that lmr-camsim paces at its real rate,
// seen from Debian's chromium:
//   1. from the start of `lmr camera gallery` to the first thumbnail on the
//      page, against the open (the gallery's own "open" event) plus one
//      thumbnail's transfer plus 0.2 s;
//   2. the thumbnails' rate on the page against the line rate of the same
//      thumbnail objects read by `lmr camera get 1-N --thumbnail` (which
//      reads each object twice: once for the name's information, once for
//      the file), in ROUNDS pairs, each pair on the same line one after the
//      other. The peer's time is the line's own, from both runs' --debug
//      logs (from the first picture selected to the last thumbnail byte):
//      the time before and after, the open and the close, is no part of
//      either rate. The gallery's log splits its time between the line and
//      what comes after it (the event, the page's request, the image);
//   3. how long the page's other requests take while a picture downloads;
//   4. a second visit: the thumbnails shown before the line is read.
//   node bench/gallery/gallery_speed.mjs [BUILD_DIR] [BAUD] [PICTURES] [ROUNDS]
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
const rounds = Number(process.argv[5] || 5);
const lmr = path.join(build, 'tools', 'lmr', 'lmr');
const camsimPath = path.join(build, 'tools', 'camsim', 'lmr-camsim');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lmr-gallery-bench-'));
const now = () => performance.now();
const ms = (x) => x.toFixed(0) + ' ms';

// The line time of the thumbnail reads in a --debug log: from the first
// picture selected (register 4) to the last byte of the last read of
// register 15.
function thumbnailLineTime(log) {
  let first = null, last = null, reading = false;
  for (const line of fs.readFileSync(log, 'utf8').split('\n')) {
    const m = /^\s*(\d+) ms  (out|in) (\d+) bytes?: (.*)$/.exec(line);
    if (!m) continue;
    const [t, dir, , bytes] = [Number(m[1]), m[2], m[3], m[4]];
    if (dir === 'out' && bytes.startsWith('1B 43 06 00 00 04 ') && first === null) first = t;
    if (dir === 'out' && bytes.startsWith('1B 43 02 00 04 0F ')) reading = true;
    else if (dir === 'out' && bytes.length > 2) reading = false;
    else if (dir === 'in' && reading) last = t;
  }
  if (first === null || last === null) throw new Error(`${log}: no thumbnail read in the log`);
  return last - first;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const spread = (xs) => `median ${median(xs).toFixed(3)}, ${Math.min(...xs).toFixed(3)}\u2013${Math.max(...xs).toFixed(3)}`;

const camera = await Camera.start(camsimPath, work, ['--samples', String(count), '--pace', '--top-speed', baud]);
const browser = await chromium.launch(launchOptions(browserPath()));
try {
  let bytes = 0;
  let visits = 0;
  // The peer: the same thumbnails through lmr get, on the line alone.
  function peer() {
    const dir = path.join(work, 'peer');
    fs.rmSync(dir, {recursive: true, force: true});
    const log = path.join(work, 'peer.log');
    execFileSync(lmr, ['camera', '-p', camera.port, '--debug', log, 'get', `1-${count}`, '--thumbnail', '-d', dir]);
    bytes = fs.readdirSync(dir).reduce((n, f) => n + fs.statSync(path.join(dir, f)).size, 0);
    return (2 * bytes) / (thumbnailLineTime(log) / 1000);
  }

  // A visit from the start of lmr camera gallery, on a cache of its own
  // unless `cache` names the last one's.
  async function visit(cache) {
    const dir = cache || path.join(work, 'visit' + ++visits);
    fs.mkdirSync(dir, {recursive: true});
    const log = path.join(dir, 'gallery.log');
    const page = await browser.newPage();
    const start = now();
    const gallery = await Gallery.start(lmr, camera.port, path.join(work, 'into'), dir, ['--debug', log]);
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
      return s.connection.toCheck === 0 && s.running === 0;
    }, null, {timeout: 600000, polling: 200});
    const times = await page.evaluate(() => window.benchTimes);
    const origin = performance.timeOrigin;
    const rel = (k) => times[k] - origin - start;
    return {page, gallery, start, times, rel, log};
  }

  async function close(v) {
    await v.page.evaluate(async () => {
      const t = sessionStorage.getItem('lumora-token');
      await fetch('/api/close', {method: 'POST', headers: {'X-Lumora-Token': t}});
    });
    await v.gallery.exited(60000);
    await v.page.close();
  }

  console.log(`line ${baud} baud, ${count} thumbnails`);
  const pageRatios = [], lineRatios = [], firsts = [];
  let last = null;
  for (let r = 1; r <= rounds; ++r) {
    const peerRate = peer();
    const v = await visit();
    const openAt = v.rel('open');
    const pageTime = v.rel('img' + count) - openAt;
    const perThumb = pageTime / count;
    await close(v);
    const lineTime = thumbnailLineTime(v.log);
    const pageRate = bytes / (pageTime / 1000);
    const lineRate = bytes / (lineTime / 1000);
    pageRatios.push(pageRate / peerRate);
    lineRatios.push(lineRate / peerRate);
    const firstAt = v.rel('first');
    firsts.push(firstAt <= openAt + perThumb + 200);
    console.log(`round ${r}: ${bytes} bytes; lmr get ${(peerRate / 1024).toFixed(2)} KiB/s on the line; ` +
      `the gallery ${(lineRate / 1024).toFixed(2)} KiB/s on the line (${(lineRate / peerRate).toFixed(3)}), ` +
      `${(pageRate / 1024).toFixed(2)} KiB/s on the page (${(pageRate / peerRate).toFixed(3)}): ` +
      `${ms(pageTime - lineTime)} after the line; first thumbnail ${ms(firstAt)} after the start, ` +
      `open ${ms(openAt)} + one thumbnail ${ms(perThumb)} + 200 ms = ${ms(openAt + perThumb + 200)}`);
    last = v;
  }
  console.log(`1. first thumbnail within open + one thumbnail + 200 ms: ${firsts.filter(Boolean).length} of ${rounds} rounds`);
  console.log(`2. thumbnails on the page against lmr get's: ${spread(pageRatios)} (goal 0.95); on the line: ${spread(lineRatios)}`);

  // 3. While the largest picture downloads: the page's other requests.
  const v3 = await visit(path.dirname(last.log));
  const lat = await v3.page.evaluate(async (n) => {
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
  await close(v3);

  // 4. The second visit: shown from the cache.
  const second = await visit(path.dirname(last.log));
  console.log(`4. second visit: all ${count} thumbnails on the page ${ms(second.rel('img' + count))} after the start (open ${ms(second.rel('open'))}); first visit ${ms(last.rel('img' + count))}`);
  await second.gallery.stop();
} finally {
  await browser.close();
  camera.stop();
  fs.rmSync(work, {recursive: true, force: true});
}
