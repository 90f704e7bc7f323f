// A picture that was turned on a computer and put in the camera: the tile
// shows it as it looks, and turning it in the gallery turns it on from there.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {Camera, Gallery, endAll, openPage} from './harness.mjs';

const lmr = process.env.LMR;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lmr-gallery-turned-'));
const wait = {timeout: 20000};
const big = {maxBuffer: 1 << 28};
let camera, gallery, browser, page;

before(async () => {
  // A camera picture, turned a quarter by lmr (its information says so).
  const first = await Camera.start(process.env.LMR_CAMSIM, work, ['--samples', '1']);
  fs.mkdirSync(path.join(work, 'store'));
  const turned = path.join(work, 'store', 'turned.jpg');
  execFileSync(lmr, ['camera', '-p', first.port, 'get', '1', '-o', turned]);
  first.stop();
  await new Promise((r) => setTimeout(r, 300));
  execFileSync(lmr, ['rotate', '90', turned]);
  fs.copyFileSync(turned, path.join(work, 'camera-copy.jpg'));
  fs.rmSync(path.join(work, 'camera'), {force: true});
  camera = await Camera.start(process.env.LMR_CAMSIM, work, ['--pictures', path.join(work, 'store')]);
  gallery = await Gallery.start(lmr, camera.port, path.join(work, 'into'), work);
  ({browser, page} = await openPage(gallery.url));
});

after(() => endAll({browser, gallery, camera, work}));

test('a picture turned on a computer is shown turned, and turns on from there', async () => {
  const img = page.locator('#grid > [data-picture="1"] img');
  await img.waitFor(wait);
  const shown = await img.evaluate((i) => ({w: i.naturalWidth, h: i.naturalHeight, t: i.style.transform}));
  const state = await page.evaluate(async () => {
    const t = sessionStorage.getItem('lumora-token');
    return (await fetch('/api/state', {headers: {'X-Lumora-Token': t}})).json();
  });
  const p = state.pictures[0];
  assert.ok(p.rotation === 90 || p.rotation === 270, `the information says it was turned: ${p.rotation}`);
  assert.equal(p.height > p.width, true, 'the picture stands upright now');
  // Its thumbnail was turned with it: shown as it comes, upright too.
  assert.equal(shown.h > shown.w, true, `thumbnail ${shown.w} x ${shown.h}`);
  assert.equal(shown.t, 'rotate(0deg)');
  await page.locator('#grid > [data-picture="1"]').getByRole('button', {name: 'Turn right', exact: true}).click();
  await page.locator('#grid > [data-picture="1"] .state', {hasText: 'turned right'}).waitFor(wait);
  const file = path.join(work, 'into', 'pict0001.jpg');
  const want = execFileSync('djpeg', ['-pnm'], {...big, input: execFileSync('jpegtran', ['-rotate', '90', path.join(work, 'camera-copy.jpg')], big)});
  assert.ok(execFileSync('djpeg', ['-pnm', file], big).equals(want), 'turned right = jpegtran -rotate 90');
  assert.equal(await img.evaluate((i) => i.style.transform), 'rotate(90deg)');
});
