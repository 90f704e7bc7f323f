// The gallery over a line paced at 38400 baud, where a picture takes many
// seconds: what is known is answered while it comes, a download and an
// upload are cancelled from the page, and Ctrl-C in the middle of one leaves the camera
// ready for the next program.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {Camera, Gallery, endAll, openPage} from './harness.mjs';

const lmr = process.env.LMR;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lmr-gallery-line-'));
const into = path.join(work, 'into');
const wait = {timeout: 30000};
let camera, gallery, browser, page;

const tile = (n) => page.locator(`#grid > [data-picture="${n}"]`);

before(async () => {
  camera = await Camera.start(process.env.LMR_CAMSIM, work,
    ['--samples', '3', '--pace', '--top-speed', '38400']);
  gallery = await Gallery.start(lmr, camera.port, into, work);
  ({browser, page} = await openPage(gallery.url));
});

after(() => endAll({browser, gallery, camera, work}));

// The server's state as the page reads it, with the page's token.
function serverState() {
  return page.evaluate(async () => {
    const t = sessionStorage.getItem('lumora-token');
    return (await fetch('/api/state', {headers: {'X-Lumora-Token': t}})).json();
  });
}

// A new gallery on the camera, its page open.
async function visitAgain() {
  gallery = await Gallery.start(lmr, camera.port, into, work);
  await page.goto(gallery.url);
  await page.waitForFunction(() => document.getElementById('conn-state').textContent === 'open', null, wait);
}

async function running(kind) {
  const bar = page.locator('#jobs progress');
  await bar.waitFor(wait);
  await page.waitForFunction(() => Number(document.querySelector('#jobs progress')?.value) > 0, null, wait);
  assert.match(await page.textContent('#jobs'), new RegExp(kind));
}

test('a tile whose thumbnail is still to come takes requests once the camera is open', async () => {
  await page.waitForFunction(() => document.getElementById('conn-state').textContent === 'open', null, wait);
  assert.equal(await tile(3).locator('img').count(), 0, 'thumbnail 3 not here yet');
  for (const name of ['Download', 'Turn left', 'Turn right', 'Protect', 'Erase'])
    assert.ok(await tile(3).getByRole('button', {name, exact: true}).isEnabled(), name);
  await page.locator('#grid img').nth(2).waitFor(wait);
});

test('a running download is cancelled from the page, and the line serves the next', async () => {
  await tile(3).getByRole('button', {name: 'Download', exact: true}).click();
  await running('download picture 3');
  // What is known comes at once while the picture comes in.
  const state = await page.evaluate(async () => {
    const t = sessionStorage.getItem('lumora-token');
    const s = await (await fetch('/api/state', {headers: {'X-Lumora-Token': t}})).json();
    const thumb = await fetch('/api/thumbnail/1', {headers: {'X-Lumora-Token': t}});
    return {running: s.running, thumb: thumb.status, pictures: s.pictures.length};
  });
  assert.ok(state.running > 0, 'the download still runs');
  assert.deepEqual([state.thumb, state.pictures], [200, 3]);
  await page.getByRole('button', {name: 'Cancel download picture 3'}).click();
  await tile(3).locator('.state', {hasText: 'download cancelled'}).waitFor(wait);
  assert.deepEqual(fs.existsSync(into) ? fs.readdirSync(into) : [], [], 'nothing left in the folder');
  await tile(1).getByRole('button', {name: 'Download', exact: true}).click();
  await tile(1).locator('.state', {hasText: 'pict0001.jpg'}).waitFor(wait);
});

test('a running upload is cancelled from the page: the camera keeps nothing, and serves the next', async () => {
  const picture = path.join(work, 'upload.jpg');
  fs.copyFileSync(path.join(into, 'pict0001.jpg'), picture);
  await page.setInputFiles('#upload-input', picture);
  await running('upload upload.jpg');
  await page.getByRole('button', {name: 'Cancel upload upload.jpg'}).click();
  await page.locator('#notices', {hasText: 'upload of upload.jpg cancelled'}).waitFor(wait);
  assert.equal(await page.locator('#jobs .job').count(), 0, 'no request left running');
  assert.equal(await page.textContent('#conn-taken'), '3');
  assert.doesNotMatch(await page.textContent('#notices'), /upload.jpg uploaded/);
  await tile(1).getByRole('button', {name: 'Protect', exact: true}).click();
  await tile(1).locator('.badge', {hasText: 'protected'}).waitFor(wait);
  await tile(1).getByRole('button', {name: 'Unprotect', exact: true}).click();
  await tile(1).getByRole('button', {name: 'Protect', exact: true}).waitFor(wait);
  assert.equal(await page.textContent('#conn-taken'), '3');
});

test('Ctrl-C during a download closes the camera cleanly', async () => {
  await tile(2).getByRole('button', {name: 'Download', exact: true}).click();
  await running('download picture 2');
  gallery.proc.kill('SIGINT');
  assert.equal(await gallery.exited(15000), 0, gallery.stderr());
  assert.match(gallery.stderr(), /closed the camera/);
  gallery = null;
  assert.ok(!fs.readdirSync(into).some((f) => f.startsWith('.lmr-download-')), 'no temporary file left');
  // The camera answers the next program, and picture 1 came home whole.
  execFileSync(lmr, ['camera', '-p', camera.port, 'get', '1', '-o', path.join(work, 'one.jpg')]);
  assert.ok(fs.readFileSync(path.join(work, 'one.jpg')).equals(fs.readFileSync(path.join(into, 'pict0001.jpg'))));
});

test('a second visit shows every known thumbnail before the line is read', async () => {
  await visitAgain();
  // The camera is open: what the last visit read is there before any
  // thumbnail came over the line this time.
  const state = await serverState();
  assert.deepEqual(state.pictures.map((p) => p.thumbnail), ['ready', 'ready', 'ready']);
  assert.deepEqual(state.pictures.map((p) => p.id), ['SAMPLE0001', 'SAMPLE0002', 'SAMPLE0003']);
  await page.locator('#grid img').nth(2).waitFor(wait);
});

test('a run closed before it read the kept thumbnails again keeps them for the next', async () => {
  await gallery.stop();
  await visitAgain();
  // A download goes before the thumbnails are read again; the run ends in it.
  await tile(3).getByRole('button', {name: 'Download', exact: true}).click();
  await running('download picture 3');
  const checked = (await serverState()).connection.toCheck;
  assert.ok(checked > 0, 'some kept thumbnails are not read again yet');
  await gallery.stop();
  await visitAgain();
  const state = await serverState();
  assert.deepEqual(state.pictures.map((p) => p.thumbnail), ['ready', 'ready', 'ready']);
});
