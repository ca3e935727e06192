// The playground in a real browser: Debian's Chromium, headless, driven by
// puppeteer-core, loads the page from the local server, is given a backdrop
// and a source through the page's own file inputs, a mode and a position,
// and its result must be, byte for byte, what the native tool's
// `layerblend blend` writes for the same files. The bytes compared are the
// module's own output as the page holds it (window.playground.result): a
// canvas stores colour premultiplied by alpha, so its pixels are exact only
// where they are opaque, and those are compared as well. An .ora file
// loaded into the page must flatten to the bytes of `layerblend flatten`.
//
// Environment: LAYERBLEND_TOOL (the built tool, default
// build/native/tools/layerblend/layerblend), CHROMIUM (default: chromium on
// PATH), LAYERBLEND_SCREENSHOT (where to save the page's picture, default
// build/web/playground.png).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { decodePng, encodePng } from '../playground/codec.js';
import { serve } from '../tools/serve.mjs';
import { Rng } from '../test/support/workload.js';

const repo = fileURLToPath(new URL('../..', import.meta.url));
const tool = process.env.LAYERBLEND_TOOL ?? join(repo, 'build/native/tools/layerblend/layerblend');
const screenshot = process.env.LAYERBLEND_SCREENSHOT ?? join(repo, 'build/web/playground.png');
const chromium = process.env.CHROMIUM ?? execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();

let server;
let browser;
let page;
let work;

// A picture with opaque, half-transparent, fully transparent and empty
// pixels, channel values leaning to 0 and 255.
function picture(seed, width, height) {
  const rng = new Rng(0x706c6179, seed);
  const data = new Uint8ClampedArray(width * height * 4);
  for (let p = 0; p < width * height; ++p) {
    const x = p % width;
    const y = Math.floor(p / width);
    const pick = rng.below(8);
    const alpha = pick === 0 ? 0 : pick < 4 ? 255 : rng.nextLow32() & 0xff;
    data.set([(x * 7 + seed) & 0xff, (y * 5) & 0xff, rng.below(3) === 0 ? 255 : rng.nextLow32() & 0xff, alpha], 4 * p);
    if (rng.oneIn(10)) data.fill(0, 4 * p, 4 * p + 4);
  }
  return { width, height, data };
}

async function writePng(name, pic) {
  const path = join(work, name);
  writeFileSync(path, new Uint8Array(await (await encodePng(pic)).arrayBuffer()));
  return path;
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'layerblend-browser-'));
  server = await serve(0);
  const args = ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${join(work, 'profile')}`, '--window-size=1280,900'];
  // Chromium refuses to start as root with its sandbox on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: chromium, args, headless: true, defaultViewport: { width: 1280, height: 900 } });
  page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => window.playground?.ready === true, { timeout: 20000 }).catch((e) => {
    throw new Error(`the page did not start: ${problems.join('; ') || e}`);
  });
});

after(async () => {
  await browser?.close();
  server?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('the page lists all nineteen modes and shows the built-in pictures', async () => {
  const modes = await page.$$eval('#mode option', (o) => o.map((x) => x.textContent));
  assert.equal(modes.length, 19);
  assert.equal(modes[0], '0 Normal');
  assert.equal(modes[18], '18 Divide');
  // The picture for the README: the mode sheet of the built-in pictures.
  await page.evaluate(() => {
    window.playground.setMode(2);
    window.playground.setView('sheet');
  });
  mkdirSync(join(screenshot, '..'), { recursive: true });
  await page.screenshot({ path: screenshot, clip: { x: 0, y: 0, width: 1280, height: 820 } });
  await page.evaluate(() => window.playground.setView('result'));
});

const readResult = () =>
  page.evaluate(() => {
    const r = window.playground.result;
    const canvas = document.getElementById('result');
    const shown = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    return { width: r.width, height: r.height, data: Array.from(r.data), shown: Array.from(shown) };
  });

test('the result equals `layerblend blend` for the same files, mode and position', async (t) => {
  const backdropPath = await writePng('backdrop.png', picture(1, 61, 37));
  const sourcePath = await writePng('source.png', picture(2, 29, 23));
  const [backdropInput, sourceInput] = [await page.$('#backdrop-file'), await page.$('#source-file')];
  await backdropInput.uploadFile(backdropPath);
  await page.waitForFunction(() => window.playground.state.backdrop.width === 61);
  await sourceInput.uploadFile(sourcePath);
  await page.waitForFunction(() => window.playground.state.source.width === 29);

  const cases = [[0, 0, 0], [1, 5, 3], [3, -4, 20], [9, 40, -6], [12, 17, 9], [13, 0, 30], [14, 50, 1], [15, -20, -10], [18, 8, 8]];
  for (const [mode, x, y] of cases) {
    await page.select('#mode', String(mode));
    await page.evaluate((x, y) => window.playground.setPosition(x, y), x, y);
    const got = await readResult();
    const out = join(work, `tool-${mode}.png`);
    const name = await page.evaluate((m) => window.playground.lb.modes[m], mode);
    execFileSync(tool, ['blend', name, backdropPath, sourcePath, '-o', out, '--at', `${x},${y}`]);
    const want = await decodePng(readFileSync(out));
    assert.equal(got.width, want.width);
    assert.equal(got.height, want.height);
    assert.deepEqual(got.data, Array.from(want.data), `mode ${mode} at ${x},${y}`);
    // What the canvas shows, where it can hold the bytes exactly.
    for (let i = 0; i < got.data.length; i += 4)
      if (got.data[i + 3] === 255) assert.deepEqual(got.shown.slice(i, i + 4), got.data.slice(i, i + 4), `shown pixel ${i / 4}`);
  }

  // The download holds the same bytes.
  const png = await page.evaluate(async () => Array.from(await window.playground.encodeResult()));
  const downloaded = await decodePng(new Uint8Array(png));
  assert.deepEqual(Array.from(downloaded.data), (await readResult()).data);

  // Opacity scales the source's alpha as ScaleAlpha does (single-precision
  // product, truncated): the tool, which has no opacity of its own, is
  // given a source scaled so.
  const opacity = 0.6;
  const scaled = picture(2, 29, 23);
  for (let i = 3; i < scaled.data.length; i += 4) scaled.data[i] = Math.trunc(Math.fround(scaled.data[i] * Math.fround(opacity)));
  const scaledPath = await writePng('scaled.png', scaled);
  await page.evaluate((o) => window.playground.setOpacity(o), opacity);
  for (const [mode, x, y] of [[0, 3, 4], [10, 12, -2]]) {
    await page.select('#mode', String(mode));
    await page.evaluate((x, y) => window.playground.setPosition(x, y), x, y);
    const out = join(work, `tool-scaled-${mode}.png`);
    execFileSync(tool, ['blend', mode === 0 ? 'Normal' : 'Difference', backdropPath, scaledPath, '-o', out, '--at', `${x},${y}`]);
    assert.deepEqual((await readResult()).data, Array.from((await decodePng(readFileSync(out))).data), `opacity ${opacity}, mode ${mode}`);
  }
  await page.evaluate(() => window.playground.setOpacity(1));
});

test('dragging the picture moves the source by the distance dragged', async () => {
  await page.evaluate(() => window.playground.setPosition(10, 10));
  const box = await (await page.$('#result')).boundingBox();
  await page.mouse.move(box.x + 20, box.y + 20);
  await page.mouse.down();
  await page.mouse.move(box.x + 28, box.y + 25, { steps: 4 });
  await page.mouse.up();
  const scale = (await page.evaluate(() => document.getElementById('result').width)) / box.width;
  const state = await page.evaluate(() => ({ x: window.playground.state.x, y: window.playground.state.y }));
  assert.deepEqual(state, { x: 10 + Math.round(8 * scale), y: 10 + Math.round(5 * scale) });
});

test('an .ora file loaded into the page flattens to the bytes of `layerblend flatten`', async () => {
  const ora = join(repo, 'examples/garden.ora');
  await (await page.$('#backdrop-file')).uploadFile(ora);
  await page.waitForFunction(() => /garden\.ora/.test(document.getElementById('backdrop-name').textContent), { timeout: 20000 });
  const status = await page.$eval('#status', (e) => e.textContent);
  assert.equal(status, '');
  const got = await page.evaluate(() => {
    const b = window.playground.state.backdrop;
    return { width: b.width, height: b.height, data: Array.from(b.data) };
  });
  const out = join(work, 'garden.png');
  execFileSync(tool, ['flatten', ora, '-o', out]);
  const want = await decodePng(readFileSync(out));
  assert.equal(got.width, want.width);
  assert.equal(got.height, want.height);
  assert.deepEqual(got.data, Array.from(want.data));
});

test('the mode sheet shows all nineteen modes', async () => {
  await page.click('#view-sheet');
  const figures = await page.$$eval('#sheet figure canvas', (c) => c.map((x) => x.width));
  assert.equal(figures.length, 19);
  await page.click('#view-result');
});
