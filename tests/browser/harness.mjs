// lmr-camsim, lmr camera gallery and Debian's chromium, started and ended
// for the browser tests.
import {spawn, execFileSync} from 'node:child_process';
import {chromium} from 'playwright-core';
import fs from 'node:fs';
import path from 'node:path';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The browser: LMR_CHROMIUM, else chromium on PATH. Never one of
// playwright's own downloads.
export function browserPath() {
  if (process.env.LMR_CHROMIUM) return process.env.LMR_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], {encoding: 'utf8'}).trim();
    } catch (e) { /* next */ }
  }
  throw new Error('no chromium on PATH (scripts/deps installs Debian\'s chromium)');
}

export function launchOptions(executablePath) {
  return {
    executablePath,
    headless: true,
    timeout: 30000,
    // Chromium's own connections have nowhere to go here.
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  };
}

// A binary PPM (P6) from djpeg -pnm.
export function decodePpm(buf) {
  const header = [];
  let at = 0;
  while (header.length < 4) {
    while (/\s/.test(String.fromCharCode(buf[at]))) ++at;
    if (buf[at] === 0x23) { while (buf[at] !== 0x0a) ++at; continue; }
    let word = '';
    while (!/\s/.test(String.fromCharCode(buf[at]))) word += String.fromCharCode(buf[at++]);
    header.push(word);
  }
  if (header[0] !== 'P6') throw new Error('not a colour PPM');
  return {width: Number(header[1]), height: Number(header[2]), data: buf.subarray(at + 1)};
}

async function until(what, check, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (check()) return;
    await sleep(50);
  }
  throw new Error(`${what}: not within ${ms} ms`);
}

export class Camera {
  static async start(program, dir, options) {
    const c = new Camera();
    c.port = path.join(dir, 'camera');
    c.proc = spawn(program, [...options, '--link', c.port], {stdio: ['ignore', 'pipe', 'pipe']});
    c.log = '';
    c.proc.stderr.on('data', (d) => { c.log += d; });
    c.proc.stdout.on('data', () => {});
    await until('lmr-camsim starting', () => fs.existsSync(c.port), 10000);
    return c;
  }
  stop() {
    if (this.proc.exitCode === null) this.proc.kill('SIGTERM');
  }
}

export class Gallery {
  static async start(program, port, into, dir, extra = [], env = {}) {
    const g = new Gallery();
    g.err = '';
    g.out = '';
    g.proc = spawn(program, ['camera', '-p', port, 'gallery', '--into', into, ...extra], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: Object.assign({}, process.env, {XDG_CACHE_HOME: path.join(dir, 'cache')}, env),
    });
    g.proc.stderr.on('data', (d) => { g.err += d; });
    g.proc.stdout.on('data', (d) => { g.out += d; });
    g.code = new Promise((resolve) => g.proc.on('exit', (code, signal) => resolve(code === null ? signal : code)));
    await until('the gallery printing its address', () => g.out.includes('\n') || g.proc.exitCode !== null, 15000);
    g.url = g.out.split('\n')[0];
    if (!/^http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]{64}$/.test(g.url))
      throw new Error(`the gallery's first line is not its address: ${g.out}\n${g.err}`);
    g.token = g.url.split('#token=')[1];
    return g;
  }
  stderr() { return this.err; }
  async exited(ms) {
    return Promise.race([this.code, sleep(ms).then(() => 'still running')]);
  }
  async stop() {
    if (this.proc.exitCode !== null) return;
    this.proc.kill('SIGINT');
    if ((await this.exited(10000)) === 'still running') this.proc.kill('SIGKILL');
  }
}

// Debian's chromium on a new page; `setup` runs before the page loads `url`.
export async function openPage(url, options = {}, setup = () => {}) {
  const browser = await chromium.launch(launchOptions(browserPath()));
  const page = await browser.newPage(options);
  setup(page);
  await page.goto(url);
  return {browser, page};
}

// Ends what a test file started, whichever of it was started.
export async function endAll({browser, gallery, camera, work}) {
  if (browser) await browser.close();
  if (gallery) await gallery.stop();
  if (camera) camera.stop();
  if (work) fs.rmSync(work, {recursive: true, force: true});
}
