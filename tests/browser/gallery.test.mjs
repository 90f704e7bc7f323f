// lmr camera gallery in Debian's chromium, headless, against lmr-camsim: the
// page as a person uses it, and the requests a foreign page could send.
//   LMR=... LMR_CAMSIM=... node --test tests/browser/
// LMR_CHROMIUM names the browser (default: chromium on PATH); LMR_SCREENSHOTS
// a folder for the screenshots of the grid and the detail view. A browser
// that does not start fails the tests.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {Camera, Gallery, decodePpm, endAll, openPage} from './harness.mjs';

const lmr = process.env.LMR;
const camsim = process.env.LMR_CAMSIM;
const shots = process.env.LMR_SCREENSHOTS || '';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lmr-gallery-'));
const ref = path.join(work, 'ref');
const into = path.join(work, 'into');
const wait = {timeout: 20000};

let camera, gallery, browser, page;
const dialogs = [];

function ppm(file, ...transform) {
  const jpeg = transform.length ? execFileSync('jpegtran', [...transform, file], {maxBuffer: 1 << 28}) : fs.readFileSync(file);
  return execFileSync('djpeg', ['-pnm'], {input: jpeg, maxBuffer: 1 << 28});
}

const tile = (n) => page.locator(`#grid > [data-picture="${n}"]`);
const tileState = (n) => tile(n).locator('.state');
// Selects (or with Shift, extends to) a tile: a click beside its image.
const pick = (n, modifiers = []) => tile(n).locator('.line1').click({modifiers});

before(async () => {
  assert.ok(lmr && camsim, 'LMR and LMR_CAMSIM name the programs');
  camera = await Camera.start(camsim, work, ['--samples', '4']);
  // The camera's own pictures and thumbnails, read before the gallery runs.
  execFileSync(lmr, ['camera', '-p', camera.port, 'get', '1-4', '-d', ref], {stdio: 'pipe'});
  execFileSync(lmr, ['camera', '-p', camera.port, 'get', '1-4', '--thumbnail', '-d', ref], {stdio: 'pipe'});
  gallery = await Gallery.start(lmr, camera.port, into, work);
  ({browser, page} = await openPage(gallery.url, {viewport: {width: 1280, height: 860}}, (p) =>
    p.on('dialog', (d) => { dialogs.push(d.message()); d.accept(); })));
});

after(() => endAll({browser, gallery, camera, work}));

test('every tile shows the camera\'s thumbnail, filled in as it arrives', async () => {
  await page.locator('#grid img').nth(3).waitFor(wait);
  await page.waitForFunction(() => document.getElementById('to-come').textContent === '', null, wait);
  assert.equal(await page.locator('#grid > .tile').count(), 4);
  await page.waitForFunction(() => document.getElementById('conn-state').textContent === 'open', null, wait);
  assert.equal(await page.textContent('#conn-taken'), '4');
  for (let n = 1; n <= 4; ++n) {
    const name = `thumb000${n}.jpg`;
    const expected = fs.readFileSync(path.join(ref, name));
    // The bytes behind the tile's image are the camera's thumbnail...
    const got = await tile(n).locator('img').evaluate(async (img) => {
      const bytes = new Uint8Array(await (await fetch(img.src)).arrayBuffer());
      return Array.from(bytes);
    });
    assert.ok(Buffer.from(got).equals(expected), `tile ${n}: the thumbnail's bytes`);
    // ...and decode to its pixels.
    const pixels = await tile(n).locator('img').evaluate((img) => {
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return {w: c.width, h: c.height, data: Array.from(g.getImageData(0, 0, c.width, c.height).data)};
    });
    const want = decodePpm(ppm(path.join(ref, name)));
    assert.deepEqual([pixels.w, pixels.h], [want.width, want.height], `tile ${n}: decoded size`);
    let worst = 0;
    for (let i = 0, j = 0; j < want.data.length; i += 4, j += 3)
      for (let k = 0; k < 3; ++k) worst = Math.max(worst, Math.abs(pixels.data[i + k] - want.data[j + k]));
    assert.ok(worst <= 3, `tile ${n}: pixels differ by up to ${worst} from the camera's thumbnail`);
    const alt = await tile(n).locator('img').getAttribute('alt');
    assert.match(alt, new RegExp(`^Picture ${n}, taken \\d{4}-\\d\\d-\\d\\d`));
  }
  for (const name of ['Download', 'Turn left', 'Turn right', 'Protect', 'Erase'])
    assert.equal(await tile(1).getByRole('button', {name, exact: true}).count(), 1, name);
});

test('the detail view shows every field and then the whole picture', async () => {
  await tile(2).locator('.image').click();
  const info = page.locator('#detail-info');
  await info.getByText('SAMPLE0002').waitFor(wait);
  for (const field of ['Taken (camera clock)', 'Width', 'Height', 'Resolution', 'Thumbnail', 'Exposure', 'Flash',
    'Macro', 'Colour mode', 'Turned', 'Protected', 'Id'])
    assert.equal(await info.getByRole('rowheader', {name: field, exact: true}).count(), 1, field);
  await page.click('#detail-load');
  await page.waitForFunction(() => document.getElementById('detail-img').naturalWidth === 1280, null, wait);
  if (shots) await page.screenshot({path: path.join(shots, 'gallery-detail.png')});
  await page.keyboard.press('Escape');
});

test('a selection downloads as sync names it, byte for byte, and only once', async () => {
  await pick(1);
  await pick(3, ['Shift']);
  assert.equal(await page.textContent('#selected-count'), '3 selected');
  await page.getByRole('button', {name: 'Download selected'}).click();
  for (const n of [1, 2, 3]) await tileState(n).getByText(`pict000${n}.jpg`).waitFor(wait);
  for (const n of [1, 2, 3]) {
    const name = `pict000${n}.jpg`;
    assert.ok(fs.readFileSync(path.join(into, name)).equals(fs.readFileSync(path.join(ref, name))), name);
  }
  assert.ok(fs.existsSync(path.join(into, '.lmr-downloaded')));
  await tile(1).getByRole('button', {name: 'Download', exact: true}).click();
  await tileState(1).getByText('downloaded before').waitFor(wait);
  assert.deepEqual(fs.readdirSync(into).filter((f) => f.endsWith('.jpg')).sort(),
    ['pict0001.jpg', 'pict0002.jpg', 'pict0003.jpg']);
  await page.click('#select-none');
});

test('turning right and left turns the download losslessly, as seen', async () => {
  // Picture 4 is not downloaded yet: it is downloaded first.
  await tile(4).getByRole('button', {name: 'Turn right', exact: true}).click();
  await tileState(4).getByText('turned right').waitFor(wait);
  assert.ok(ppm(path.join(into, 'pict0004.jpg')).equals(ppm(path.join(ref, 'pict0004.jpg'), '-rotate', '90')),
    'turned right = jpegtran -rotate 90 (clockwise)');
  assert.equal(await tile(4).locator('img').evaluate((i) => i.style.transform), 'rotate(90deg)');
  await tile(2).getByRole('button', {name: 'Turn left', exact: true}).click();
  await tileState(2).getByText('turned left').waitFor(wait);
  assert.ok(ppm(path.join(into, 'pict0002.jpg')).equals(ppm(path.join(ref, 'pict0002.jpg'), '-rotate', '270')),
    'turned left = jpegtran -rotate 270');
  assert.equal(await tile(2).locator('img').evaluate((i) => i.style.transform), 'rotate(270deg)');
});

test('protect, then erase: the protected picture is kept and says so', async () => {
  await tile(3).getByRole('button', {name: 'Protect', exact: true}).click();
  await tile(3).locator('.badge', {hasText: 'protected'}).waitFor(wait);
  await pick(3);
  await pick(4);
  await page.getByRole('button', {name: 'Erase selected'}).click();
  await page.locator('#conn-taken', {hasText: '3'}).waitFor(wait);
  assert.match(dialogs.at(-1), /Erase 2 pictures.*Protected pictures \(3\) are kept/);
  await tileState(3).getByText('protected: kept').waitFor(wait);
  assert.equal(await page.locator('#grid > .tile').count(), 3);
  await page.click('#select-none');
  // The grid with downloads, a turned picture and a protected one.
  if (shots) await page.screenshot({path: path.join(shots, 'gallery-grid.png')});
});

test('a picture taken arrives in the grid', async () => {
  await page.click('#take');
  await page.locator('#conn-taken', {hasText: '4'}).waitFor(wait);
  await tile(4).locator('img').waitFor(wait);
});

test('settings: a change takes, a refusal shows the library\'s reason', async () => {
  await page.click('#open-settings');
  const form = page.locator('form[data-setting="setting3"]');
  await form.waitFor(wait);
  await form.locator('input').fill('1000');
  await form.getByRole('button').click();
  await page.locator('form[data-setting="setting3"] input').and(page.locator('[value="1000"]')).waitFor(wait);
  // Register 1 at index 1 and register 6 at 2 do not go together on this camera.
  const s1 = page.locator('form[data-setting="setting1"]');
  await s1.locator('input').fill('1');
  await s1.getByRole('button').click();
  await page.locator('form[data-setting="setting1"] input[value="1"]').waitFor(wait);
  const s6 = page.locator('form[data-setting="setting6"]');
  await s6.locator('input').fill('2');
  await s6.getByRole('button').click();
  const why = page.locator('form[data-setting="setting6"] .error');
  await why.filter({hasText: /\S/}).waitFor(wait);
  const text = await why.textContent();
  assert.match(text, /LMR_ERR_SET_SETTING6/);
  assert.ok(text.replace(/\(LMR_ERR.*\)/, '').trim().length > 5, `a reason, not a bare code: ${text}`);
  await page.keyboard.press('Escape');
});

test('upload: a camera picture arrives, a plain JPEG is refused with its reason', async () => {
  const plain = path.join(work, 'plain.jpg');
  fs.writeFileSync(plain, execFileSync('cjpeg', [], {input: ppm(path.join(ref, 'pict0001.jpg')), maxBuffer: 1 << 28}));
  await page.setInputFiles('#upload-input', path.join(ref, 'pict0001.jpg'));
  await page.locator('#notices', {hasText: 'pict0001.jpg uploaded'}).waitFor(wait);
  await page.locator('#conn-taken', {hasText: '5'}).waitFor(wait);
  await tile(5).locator('img').waitFor(wait);
  await page.setInputFiles('#upload-input', plain);
  const refused = page.locator('#notices .error', {hasText: 'uploading plain.jpg:'});
  await refused.waitFor(wait);
  assert.match(await refused.textContent(), /LMR_ERR_UPLOAD_FAILED/);
  assert.equal(await page.textContent('#conn-taken'), '5');
});

function request(method, urlPath, headers = {}, body = '') {
  const {port} = new URL(gallery.url);
  return new Promise((resolve, reject) => {
    const req = http.request({host: '127.0.0.1', port, method, path: urlPath,
      headers: Object.assign({Host: `127.0.0.1:${port}`}, headers)}, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({status: res.statusCode, text}));
    });
    req.on('error', reject);
    req.end(body);
  });
}

test('requests without the token, for another Host, from another origin or with a path are refused', async () => {
  const {port} = new URL(gallery.url);
  const t = {'X-Lumora-Token': gallery.token};
  const form = {'Content-Type': 'application/x-www-form-urlencoded'};
  const before = fs.readdirSync(into).sort();
  const cases = [
    ['no token', 'GET', '/api/state', {}, '', 403],
    ['a wrong token', 'GET', '/api/state', {'X-Lumora-Token': 'f'.repeat(64)}, '', 403],
    ['no token, a change', 'POST', '/api/erase', form, 'pictures=1', 403],
    ['a foreign Host', 'GET', '/api/state', {...t, Host: `attacker.example:${port}`}, '', 403],
    ['another port in Host', 'GET', '/', {Host: '127.0.0.1:1'}, '', 403],
    ['another origin', 'POST', '/api/erase', {...t, ...form, Origin: 'http://attacker.example'}, 'pictures=1', 403],
    ['a cross-site fetch', 'POST', '/api/take', {...t, 'Sec-Fetch-Site': 'cross-site'}, '', 403],
    ['a path for a picture', 'POST', '/api/download', {...t, ...form}, 'pictures=..%2F..%2Fetc%2Fpasswd', 400],
    ['a folder to download into', 'POST', '/api/download', {...t, ...form}, 'pictures=1&into=%2Ftmp', 400],
    ['a file name to upload as', 'POST', '/api/upload', {...t, 'X-Lumora-Name': '..%2F..%2Fx.jpg'}, 'x', 400],
    ['a path in the address', 'GET', '/api/thumbnail/..%2F..%2F..%2Fetc%2Fpasswd', t, '', 404],
    ['a file beside the page', 'GET', '/..%2F..%2Fetc%2Fpasswd', t, '', 404],
    ['a change by GET', 'GET', '/api/take', t, '', 404],
  ];
  for (const [what, method, p, headers, body, status] of cases) {
    const r = await request(method, p, headers, body);
    assert.equal(r.status, status, `${what}: ${r.text}`);
    assert.doesNotMatch(r.text, /root:/, what);
  }
  assert.equal((await request('GET', '/api/state', t)).status, 200);
  assert.equal((await request('GET', '/', {})).status, 200, 'the page itself needs no token');
  // Opened without its token, the page says so and offers nothing to press.
  const bare = await browser.newPage();
  await bare.goto(gallery.url.split('#')[0]);
  await bare.locator('#notices .error', {hasText: 'without its token'}).waitFor(wait);
  assert.match(await bare.textContent('#conn-state'), /no token/);
  assert.ok(await bare.locator('#take').isDisabled(), 'Take a picture disabled');
  await bare.close();
  assert.deepEqual(fs.readdirSync(into).sort(), before, 'nothing written');
  assert.equal(await page.textContent('#conn-taken'), '5', 'nothing erased or taken');
});

test('the keyboard selects and opens pictures', async () => {
  await tile(1).focus();
  await page.keyboard.press('Space');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Space');
  assert.equal(await page.textContent('#selected-count'), '2 selected');
  await page.keyboard.press('Enter');
  await page.locator('#detail-title', {hasText: 'Picture 2'}).waitFor(wait);
  await page.keyboard.press('Escape');
  await page.click('#select-none');
});

test('"Close camera" closes the camera and ends lmr', async () => {
  await page.click('#close-camera');
  await page.locator('#conn-state', {hasText: 'closed'}).waitFor(wait);
  const code = await gallery.exited(10000);
  assert.equal(code, 0, gallery.stderr());
  assert.match(gallery.stderr(), /closed the camera/);
  gallery = null;
  // The camera is ready for the next program.
  const out = execFileSync(lmr, ['camera', '-p', camera.port, 'status'], {encoding: 'utf8'});
  assert.match(out, /pictures taken: +5/);
});
