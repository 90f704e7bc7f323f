// lmr camera gallery --open: the desktop's browser (xdg-open) is started on
// the address lmr printed, token and all; without one, lmr says what to open
// and serves on. The browser here is a stand-in on PATH that records what it
// was given.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {Camera, Gallery, endAll} from './harness.mjs';

const lmr = process.env.LMR;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lmr-gallery-open-'));
const bin = path.join(work, 'bin');
const record = path.join(work, 'opened');
let camera, gallery;

async function until(what, check, ms = 15000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`${what}: not within ${ms} ms`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function closed(g) {
  const {port} = new URL(g.url);
  const res = await fetch(`http://127.0.0.1:${port}/api/close`, {method: 'POST', headers: {'X-Lumora-Token': g.token}});
  assert.equal(res.status, 200);
  assert.equal(await g.exited(15000), 0, g.stderr());
}

before(async () => {
  camera = await Camera.start(process.env.LMR_CAMSIM, work, ['--samples', '1']);
  fs.mkdirSync(bin);
  // One line per argument, in place only when complete.
  fs.writeFileSync(path.join(bin, 'xdg-open'),
    `#!/bin/sh\nprintf '%s\\n' "$@" > '${record}.part' && mv '${record}.part' '${record}'\n`, {mode: 0o755});
});

after(() => endAll({gallery, camera, work}));

test('--open starts xdg-open on the printed address, which then serves the page', async () => {
  gallery = await Gallery.start(lmr, camera.port, path.join(work, 'into'), work, ['--open'],
    {PATH: `${bin}:${process.env.PATH}`});
  await until('xdg-open being started', () => fs.existsSync(record));
  assert.equal(fs.readFileSync(record, 'utf8'), gallery.url + '\n', 'one argument: the address with its token');
  const {port} = new URL(gallery.url);
  const res = await fetch(`http://127.0.0.1:${port}/api/state`, {headers: {'X-Lumora-Token': gallery.token}});
  assert.equal(res.status, 200);
  await closed(gallery);
  assert.doesNotMatch(gallery.stderr(), /xdg-open/);
  gallery = null;
});

test('--open without a desktop browser says what to open and serves on', async () => {
  const empty = path.join(work, 'empty');
  fs.mkdirSync(empty);
  gallery = await Gallery.start(lmr, camera.port, path.join(work, 'into'), work, ['--open'], {PATH: empty});
  await until('the message', () => /could not start xdg-open/.test(gallery.stderr()));
  assert.ok(gallery.stderr().includes(gallery.url), gallery.stderr());
  await closed(gallery);
  gallery = null;
});
