// The viewer in a real browser: Debian's Chromium, headless, driven by
// puppeteer-core, loads the page from the local server. Documents are
// given through the page's own file input and changed through its own
// controls (a checkbox, a mode list, an opacity slider, an arrow button by
// keyboard, a drag by touch, the mode sheet), and the page's picture (the
// worker's exact bytes) must equal, byte for byte, `layerblend flatten` of
// the same stack: a copy of the document changed here, independently of
// the page, and the .ora the page exports. A 4096 x 4096 document must load
// without any task on the page's thread longer than 200 ms, and closing it
// must give its memory back.
//
// Environment: LAYERBLEND_TOOL (the built tool), CHROMIUM (default:
// chromium on PATH), LAYERBLEND_SCREENSHOT (default build/web/viewer.png).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { deflateSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';
import { ZipArchive, decodePng, joinParts, zipParts } from '../src/documents/index.js';
import { serve } from '../tools/serve.mjs';
import { chunk, header } from '../test/support/png_maker.js';
import { repo, toolFlatten } from '../test/support/tool.js';

const screenshot = process.env.LAYERBLEND_SCREENSHOT ?? join(repo, 'build/web/viewer.png');
const chromium = process.env.CHROMIUM ?? execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();

let server;
let browser;
let page;
let work;
let downloads;

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'layerblend-viewer-'));
  downloads = join(work, 'downloads');
  mkdirSync(downloads);
  server = await serve(0);
  const args = ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${join(work, 'profile')}`, '--window-size=1280,900',
    // So that memory is measured after the page's garbage is collected.
    '--js-flags=--expose-gc'];
  // Chromium refuses to start as root with its sandbox on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: chromium, args, headless: true, defaultViewport: { width: 1280, height: 900 } });
  page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await ready().catch((e) => {
    throw new Error(`the page did not start: ${problems.join('; ') || e}`);
  });
});

// The page has started and shows its first picture (after a load, or the
// reload a change of device makes).
const ready = () => page.waitForFunction(() => window.viewer?.ready === true && window.viewer.rendered !== null && !window.viewer.busy, { timeout: 20000 });

after(async () => {
  await browser?.close();
  server?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

// Opens a file through the page's own file input and waits for its picture.
async function openFile(path) {
  const name = basename(path);
  await (await page.$('#open-file')).uploadFile(path);
  await page.waitForFunction((n) => window.viewer.info?.name === n && window.viewer.rendered !== null && !window.viewer.busy, { timeout: 60000 }, name);
  assert.equal(await page.$eval('#status', (e) => e.classList.contains('error') ? e.textContent : ''), '');
}

const picture = async () => {
  const p = await page.evaluate(async () => {
    const { width, height, data } = await window.viewer.picture();
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return { width, height, data: btoa(text) };
  });
  return { width: p.width, height: p.height, data: Buffer.from(p.data, 'base64') };
};

const same = (got, want, what) => {
  assert.deepEqual([got.width, got.height], [want.width, want.height], what);
  assert.ok(Buffer.from(got.data).equals(Buffer.from(want.data)), `${what}: the pictures differ`);
};

// The row controls of a layer, found by name.
const row = (name, control) => `#tree li:has(> .row .name[data-name="${name}"]) > .row [data-control="${control}"]`;

async function waitForFile(suffix) {
  for (let i = 0; i < 200; ++i) {
    const f = readdirSync(downloads).find((n) => n.endsWith(suffix));
    if (f) {
      const bytes = readFileSync(join(downloads, f));
      rmSync(join(downloads, f));
      return bytes;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`no ${suffix} was downloaded`);
}

// The changes the test makes in the page, made here to garden.ora's
// stack.xml by text, independently of the page: tint hidden, sun in Color
// Dodge, shadow at opacity 0.37, sky moved above sun.
function changedGarden() {
  const zip = new ZipArchive(readFileSync(join(repo, 'examples/garden.ora')), 'garden.ora');
  let xml = new TextDecoder().decode(zip.read('stack.xml'));
  xml = xml
    .replace('name="tint" src="data/tint.png"', 'name="tint" src="data/tint.png" visibility="hidden"')
    .replace(/(name="sun"[^>]*)composite-op="svg:screen"/, '$1composite-op="svg:color-dodge"')
    .replace('opacity="0.6"', 'opacity="0.37"');
  const lines = xml.split('\n');
  const sun = lines.findIndex((l) => l.includes('name="sun"'));
  const sky = lines.findIndex((l) => l.includes('name="sky"'));
  assert.equal(sky, sun + 1);
  [lines[sun], lines[sky]] = [lines[sky], lines[sun]];
  const entries = [...zip.entries.keys()].map((name) => ({ name, data: name === 'stack.xml' ? new TextEncoder().encode(lines.join('\n')) : zip.read(name) }));
  const path = join(work, 'garden-changed.ora');
  writeFileSync(path, joinParts(zipParts(entries)));
  return toolFlatten(path).picture;
}

async function changeInPage() {
  // A checkbox, by mouse.
  await page.click(row('tint', 'visible'));
  // A mode, by its plain name.
  const modes = await page.$$eval(`${row('sun', 'mode')} option`, (o) => o.map((x) => x.textContent));
  assert.ok(modes.includes('Color Dodge') && modes.includes('Soft Light') && !modes.some((m) => /[a-z][A-Z]/.test(m)), modes.join(', '));
  await page.select(row('sun', 'mode'), '6');
  // The opacity slider, as a user drags it.
  await page.$eval(row('shadow', 'opacity'), (e) => {
    e.value = '37';
    e.dispatchEvent(new Event('input', { bubbles: true }));
  });
  // An arrow button, by keyboard.
  await page.focus(row('sky', 'up'));
  await page.keyboard.press('Enter');
}

test('garden.ora and garden.psd, changed through the controls, equal `layerblend flatten` of the same stack', async () => {
  const want = changedGarden();
  const times = [];
  for (const file of ['garden.ora', 'garden.psd']) {
    await openFile(join(repo, 'examples', file));
    times.push(`${file} ${/opened in (\d+ ms)/.exec(await page.$eval('#status', (e) => e.textContent))?.[1]}`);
    same(await picture(), toolFlatten(join(repo, 'examples', file)).picture, `${file} as it is`);
    await changeInPage();
    const got = await picture();
    same(got, want, `${file} changed`);
    // The picture is there once every change is: so is the page's tree.
    const tree = await page.evaluate(() => window.viewer.info.tree.children.map((n) => n.name).reverse().join(' '));
    assert.equal(tree, 'note tint shadow glow hills sky sun');
    // The page's exports: the stack, which the tool flattens to the same
    // picture, and the picture itself.
    await page.click('#export-ora');
    const ora = join(work, `export-${file}.ora`);
    writeFileSync(ora, await waitForFile('.ora'));
    same(toolFlatten(ora).picture, got, `${file}: the exported .ora`);
    await page.click('#export-png');
    same(decodePng(await waitForFile('.png'), 'export.png'), got, `${file}: the exported PNG`);
  }
  console.log(`opened (worker, module, decode, first picture): ${times.join(', ')}`);
});

test('the mode sheet: nineteen previews, chosen by keyboard', async () => {
  await openFile(join(repo, 'examples/garden.ora'));
  await page.click(`#tree li:has(> .row .name[data-name="sun"]) > .row .name`);
  await page.click('#open-sheet');
  await page.waitForFunction(() => document.querySelectorAll('#tiles .tile[data-drawn]').length === 19, { timeout: 20000 });
  const tiles = await page.$$eval('#tiles .tile', (t) => t.map((b) => [b.textContent, b.querySelector('canvas').width, b.getAttribute('aria-pressed')]));
  assert.equal(tiles.length, 19);
  assert.deepEqual(tiles[2], ['Screen', 120, 'true']);
  assert.ok(tiles.every(([, w]) => w <= 160));
  mkdirSync(join(screenshot, '..'), { recursive: true });
  await page.screenshot({ path: screenshot.replace(/\.png$/, '-sheet.png') });
  await page.focus('#tiles .tile[data-mode="8"]');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.getElementById('sheet').open);
  await picture();
  const sun = await page.$eval(row('sun', 'mode'), (s) => s.value);
  assert.equal(sun, '8');
  await page.click('#export-ora');
  const ora = join(work, 'sheet.ora');
  writeFileSync(ora, await waitForFile('.ora'));
  same(await picture(), toolFlatten(ora).picture, 'after the sheet');
  await page.screenshot({ path: screenshot });
});

test('every control is reached by the keyboard', async () => {
  await page.bringToFront();
  await page.click('h1');
  const reached = new Set();
  for (let i = 0; i < 120; ++i) {
    await page.keyboard.press('Tab');
    const id = await page.evaluate(() => {
      const e = document.activeElement;
      return e?.id || `${e?.closest('li')?.dataset.id ?? ''}:${e?.dataset?.control ?? e?.tagName}`;
    });
    reached.add(id);
  }
  const controls = await page.evaluate(() =>
    [...document.querySelectorAll('#app button, #app select, #app input, header button, header input')]
      .filter((e) => !e.disabled && (e.checkVisibility() || e.type === 'file'))
      .map((e) => e.id || `${e.closest('li')?.dataset.id ?? ''}:${e.dataset.control ?? e.tagName}`),
  );
  const missed = controls.filter((c) => !reached.has(c));
  assert.deepEqual(missed, [], `not reached by Tab: ${missed.join(', ')}`);
});

test('at phone width: the picture above the panel, nothing wider than the screen, layers dragged by touch', async () => {
  await page.setViewport({ width: 390, height: 844, hasTouch: true, isMobile: true });
  await ready();
  await openFile(join(repo, 'examples/garden.psd'));
  const layout = await page.evaluate(() => ({
    stage: document.getElementById('stage').getBoundingClientRect().toJSON(),
    panel: document.querySelector('.panel').getBoundingClientRect().toJSON(),
    wide: document.documentElement.scrollWidth,
  }));
  assert.ok(layout.stage.bottom <= layout.panel.top + 1, 'the picture comes first');
  assert.ok(layout.wide <= 390, `the page is ${layout.wide} px wide`);
  // Drag "note" by touch below "sky".
  await page.$eval(row('note', 'visible'), (e) => e.scrollIntoView({ block: 'start' }));
  const from = await (await page.$(`#tree li:has(> .row .name[data-name="note"]) > .row .handle`)).boundingBox();
  const sky = await (await page.$(`#tree li:has(> .row .name[data-name="sky"]) > .row`)).boundingBox();
  assert.ok(from && sky);
  await page.touchscreen.touchStart(from.x + from.width / 2, from.y + from.height / 2);
  await page.touchscreen.touchMove(from.x + from.width / 2, sky.y + sky.height * 0.9);
  await page.touchscreen.touchEnd();
  await page.waitForFunction(() => window.viewer.info.tree.children[0].name === 'note', { timeout: 5000 });
  await page.click('#export-ora');
  const ora = join(work, 'touch.ora');
  writeFileSync(ora, await waitForFile('.ora'));
  same(await picture(), toolFlatten(ora).picture, 'after the touch drag');
  await page.screenshot({ path: screenshot.replace(/\.png$/, '-phone.png') });
  await page.setViewport({ width: 1280, height: 900 });
  await ready();
});

test('a document the rules refuse stays listed with the refusal, and is drawn once the setting allows; the rules beyond OpenRaster', async () => {
  const dir = join(work, 'cases');
  execFileSync('python3', [join(repo, 'documents/tests/make_psd_cases.py'), dir]);
  const path = join(dir, 'ignore/features.psd');
  const tool = (args) => toolFlatten('features.psd', args, join(dir, 'ignore'));
  await (await page.$('#open-file')).uploadFile(path);
  await page.waitForFunction(() => window.viewer.info?.name === 'features.psd' && !window.viewer.busy && document.getElementById('status').classList.contains('error'), { timeout: 20000 });
  const refusal = await page.$eval('#status', (e) => e.textContent);
  assert.equal(refusal, `${tool([]).error} (see Settings)`);
  assert.ok((await page.$$('#tree li')).length > 5, 'the layers are listed');
  await page.click('summary');
  await page.click('#ignore-unsupported');
  const want = tool(['--ignore-unsupported']);
  same(await picture(), want.picture, 'drawn without the features');
  assert.deepEqual((await page.evaluate(() => window.viewer.rendered.warnings)), want.warnings);
  await page.click('#ignore-unsupported');
  await page.click('summary');
  // What no OpenRaster stack can express, drawn as the tool draws it:
  // clipping, masks on groups, pass-through below full opacity, Invert.
  for (const name of ['clipping.psd', 'group-masks.psd', 'pass-through-opacity.psd', 'invert.psd']) {
    await openFile(join(dir, 'rules', name));
    same(await picture(), toolFlatten(name, [], join(dir, 'rules')).picture, name);
  }
});

// A 4096 x 4096 OpenRaster document: an opaque gradient, a soft disc with
// Multiply, and a group (Screen) of stripes, written quickly (zlib level 1).
function bigDocument() {
  const n = 4096;
  const png = (pixel) => {
    const raw = Buffer.alloc(n * (4 * n + 1));
    for (let y = 0; y < n; ++y) {
      const row = y * (4 * n + 1) + 1;
      for (let x = 0; x < n; ++x) raw.writeUInt32BE(pixel(x, y) >>> 0, row + 4 * x);
    }
    return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header(n, n, 8, 6)), chunk('IDAT', deflateSync(raw, { level: 1 })), chunk('IEND', [])]);
  };
  const sky = png((x, y) => ((40 + (y >> 4)) << 24) | ((60 + (x >> 5)) << 16) | (140 << 8) | 255);
  const disc = png((x, y) => {
    const d = Math.hypot(x - 2048, y - 2048);
    return d < 1500 ? (0xffe07800 | Math.min(255, Math.round((1500 - d) / 3))) : 0;
  });
  const stripes = png((x, y) => ((x + y) & 512 ? 0x5a461480 : 0));
  const xml = `<image w="${n}" h="${n}"><stack><stack name="glow" composite-op="svg:screen" opacity="0.8"><layer name="stripes" src="stripes.png"/></stack><layer name="disc" src="disc.png" composite-op="svg:multiply"/><layer name="sky" src="sky.png"/></stack></image>`;
  const path = join(work, 'big.ora');
  const text = new TextEncoder();
  writeFileSync(path, joinParts(zipParts([{ name: 'stack.xml', data: text.encode(xml) }, { name: 'sky.png', data: sky }, { name: 'disc.png', data: disc }, { name: 'stripes.png', data: stripes }])));
  return path;
}

// The resident memory of the browser and all its processes, in bytes,
// once the page's garbage is collected.
async function browserMemory() {
  await page.evaluate(() => window.gc?.());
  await new Promise((r) => setTimeout(r, 300));
  const pids = [browser.process().pid];
  for (let i = 0; i < pids.length; ++i) {
    const children = `/proc/${pids[i]}/task/${pids[i]}/children`;
    if (existsSync(children)) pids.push(...readFileSync(children, 'utf8').split(' ').filter(Boolean).map(Number));
  }
  let kb = 0;
  for (const pid of pids) {
    try {
      kb += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
    } catch {
      // The process ended meanwhile.
    }
  }
  return kb * 1024;
}

test('a 4096 x 4096 document loads off the page thread, with progress; cancel and close give the memory back', async () => {
  const path = bigDocument();
  const mb = (n) => `${Math.round(n / 2 ** 20)} MiB`;
  await page.evaluate(() => window.viewer.close());
  const idle = await browserMemory();

  // Cancelled while it loads.
  await (await page.$('#open-file')).uploadFile(path);
  await page.waitForSelector('#progress:not([hidden])', { timeout: 20000 });
  await page.click('#cancel');
  assert.equal(await page.$eval('#status', (e) => e.textContent), 'Opening cancelled.');

  // The watch works: a task of 120 ms on the page's thread is seen.
  const seen = await page.evaluate(async () => {
    const from = window.viewer.longTasks.length;
    setTimeout(() => {
      const until = performance.now() + 120;
      while (performance.now() < until);
    }, 0);
    await new Promise((r) => setTimeout(r, 300));
    return window.viewer.longTasks.slice(from);
  });
  assert.ok(seen.some((ms) => ms >= 120), `the long-task watch saw ${seen.join(', ')}`);

  // Loaded whole, while the page's thread is watched.
  const tasksBefore = await page.evaluate(() => window.viewer.longTasks.length);
  const started = Date.now();
  await (await page.$('#open-file')).uploadFile(path);
  // The page answers while the worker decodes: a click on the zoom works
  // at once.
  await page.waitForSelector('#progress:not([hidden])', { timeout: 20000 });
  const answer = Date.now();
  await page.click('#zoom-in');
  const answered = Date.now() - answer;
  await page.waitForFunction(() => window.viewer.info?.name === 'big.ora' && window.viewer.rendered !== null && !window.viewer.busy, { timeout: 120000 });
  const loaded = Date.now() - started;
  const tasks = await page.evaluate((from) => window.viewer.longTasks.slice(from), tasksBefore);
  const longest = Math.max(0, ...tasks);
  const open = await browserMemory();
  // The picture: the same as the tool's, compared by digest (64 MiB).
  const digest = await page.evaluate(async () => {
    const p = await window.viewer.picture();
    return Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', p.data)), (b) => b.toString(16).padStart(2, '0')).join('');
  });
  const tool = toolFlatten(path);
  assert.equal(digest, createHash('sha256').update(tool.picture.data).digest('hex'), 'the 4096 x 4096 picture');
  const memory = await page.evaluate(() => window.viewer.memory());
  await page.evaluate(() => window.viewer.close());
  await new Promise((r) => setTimeout(r, 700));
  const closed = await browserMemory();
  console.log(
    `4096 x 4096: loaded in ${loaded} ms; longest task on the page's thread ${Math.round(longest)} ms (${tasks.length} over 50 ms); ` +
      `a click answered in ${answered} ms; module memory ${mb(memory.module)}, decoded layers ${mb(memory.decoded)}; ` +
      `browser memory idle ${mb(idle)}, open ${mb(open)}, after close ${mb(closed)}`,
  );
  assert.ok(longest < 200, `a task of ${longest} ms on the page's thread`);
  assert.ok(open - idle > 300 * 2 ** 20, 'the open document holds its layers');
  assert.ok(closed - idle < 100 * 2 ** 20, `closing gave the memory back: ${mb(closed - idle)} more than before`);
});

test('opened from disk, the page says why it cannot start', async () => {
  const local = await browser.newPage();
  await local.goto(`file://${join(repo, 'web/index.html')}`);
  await local.waitForFunction(() => document.readyState === 'complete');
  await new Promise((r) => setTimeout(r, 500));
  const shown = await local.evaluate(() => ({
    notice: !document.getElementById('no-module').hidden ? document.getElementById('no-module').textContent : '',
    viewer: !document.getElementById('app').hidden,
  }));
  assert.match(shown.notice, /served|web server/);
  assert.match(shown.notice, /scripts\/serve\.sh/);
  assert.match(shown.notice, /opened from disk/);
  assert.equal(shown.viewer, false);
  await local.close();
});
