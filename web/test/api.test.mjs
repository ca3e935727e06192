// The typed API against a model built from the pixel entry points alone:
// no CompositeLayers, no flip, no plane mapping. Pictures have rows from
// the top, as in the layerblend tool.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { MODE_LABELS, MODE_NAMES, OP_NAMES, modeValue } from '../src/layerblend.js';
import { Rng } from './support/workload.js';
import { freshLibrary } from './support/module.js';

const lb = await freshLibrary();
const EMPTY = [0, 0, 0, 0];

function randomPicture(rng, width, height) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < data.length; ++i) {
    const pick = rng.below(6);
    data[i] = pick === 0 ? 0 : pick === 1 ? 255 : rng.nextLow32() & 0xff;
  }
  // Some fully transparent and some empty pixels, as in sprites.
  for (let p = 0; p < width * height; ++p) {
    if (rng.oneIn(5)) data[4 * p + 3] = 0;
    if (rng.oneIn(9)) data.fill(0, 4 * p, 4 * p + 4);
  }
  return { width, height, data };
}

const pixelAt = (pic, x, y) => Array.from(pic.data.subarray(4 * (y * pic.width + x), 4 * (y * pic.width + x) + 4));

// The stack the tool's blend makes, pixel by pixel: the backdrop with
// Normal over the empty canvas, then the source with the mode.
function modelBlend(mode, backdrop, source, ox, oy) {
  const out = new Uint8ClampedArray(backdrop.data.length);
  for (let y = 0; y < backdrop.height; ++y)
    for (let x = 0; x < backdrop.width; ++x) {
      let p = lb.blendPixel('Normal', EMPTY, pixelAt(backdrop, x, y));
      const sx = x - ox;
      const sy = y - oy;
      if (sx >= 0 && sy >= 0 && sx < source.width && sy < source.height) p = lb.blendPixel(mode, p, pixelAt(source, sx, sy));
      out.set(p, 4 * (y * backdrop.width + x));
    }
  return out;
}

test('blend gives the pixel-by-pixel model for every mode, with the source inside, across and outside the backdrop', () => {
  const rng = new Rng(0x626c656e, 0x64746573);
  for (const [m, name] of MODE_NAMES.entries()) {
    const backdrop = randomPicture(rng, 13 + rng.below(8), 5 + rng.below(6));
    const source = randomPicture(rng, 3 + rng.below(20), 2 + rng.below(9));
    for (const [x, y] of [[0, 0], [rng.between(-6, 14), rng.between(-4, 8)], [-2, 3], [backdrop.width - 1, -1], [40, 0]]) {
      const got = lb.blend(m % 2 ? name : m, backdrop, source, { x, y });
      assert.equal(got.width, backdrop.width);
      assert.equal(got.height, backdrop.height);
      assert.deepEqual(got.data, modelBlend(m, backdrop, source, x, y), `${name} at ${x},${y}`);
    }
  }
  assert.equal(lb.host.liveBlocks, 0);
  assert.equal(lb.host.liveHandles, 0);
});

test('compositeLayers: the canvas covers every layer, rows from the top, opacity through ScaleAlpha', () => {
  const red = { width: 2, height: 2, data: new Uint8ClampedArray(16).fill(255).map((v, i) => (i % 4 === 1 || i % 4 === 2 ? 0 : v)) };
  const blue = { width: 1, height: 1, data: new Uint8ClampedArray([0, 0, 255, 255]) };
  // Blue on top, at the top-right of the red square, half transparent.
  const out = lb.compositeLayers([
    { pixels: red, x: -1, y: -1 },
    { pixels: blue, x: 0, y: -1, mode: 'Normal', opacity: 0.5 },
  ]);
  assert.deepEqual(out.bounds, { x: -1, y: -1, width: 2, height: 2 });
  const halfBlue = lb.blendPixel('Normal', lb.blendPixel(0, EMPTY, [255, 0, 0, 255]), [0, 0, 255, 127]);
  assert.equal(halfBlue[3], 255);
  const redOnEmpty = lb.blendPixel(0, EMPTY, [255, 0, 0, 255]);
  assert.deepEqual([...out.data], [...redOnEmpty, ...halfBlue, ...redOnEmpty, ...redOnEmpty]);

  // A gap between layers stays empty; a region cuts and pads.
  const far = lb.compositeLayers([{ pixels: blue, x: 0, y: 0 }, { pixels: blue, x: 2, y: 1 }]);
  assert.deepEqual(far.bounds, { x: 0, y: 0, width: 3, height: 2 });
  assert.deepEqual([...far.data.subarray(4, 8)], EMPTY);
  const cut = lb.compositeLayers([{ pixels: red, x: 1, y: 1 }], { region: { x: 0, y: 0, width: 2, height: 3 } });
  assert.deepEqual(cut.bounds, { x: 0, y: 0, width: 2, height: 3 });
  assert.deepEqual([...cut.data.subarray(0, 16)], [...EMPTY, ...EMPTY, ...EMPTY, ...redOnEmpty]);
  assert.deepEqual(lb.compositeLayers([]), { data: new Uint8ClampedArray(0), width: 0, height: 0, bounds: { x: 0, y: 0, width: 0, height: 0 } });
});

test('flipVertically and scaleAlpha work in place with the library rules', () => {
  const pic = { width: 3, height: 2, data: new Uint8ClampedArray(24).map((_, i) => i) };
  lb.flipVertically(pic);
  assert.deepEqual([...pic.data], [12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]);
  const px = new Uint8ClampedArray([1, 2, 3, 255, 4, 5, 6, 10, 7, 8, 9, 200]);
  lb.scaleAlpha(px, 0.7);
  assert.deepEqual([...px], [1, 2, 3, 178, 4, 5, 6, 7, 7, 8, 9, 140]);
});

test('mode names: values, names in any spelling, composite-op names', () => {
  const cases = [
    [0, 0], [18, 18], [-1, -1], ['Multiply', 1], ['color-dodge', 6], ['COLOR_BURN', 7], ['Color Dodge', 6], ['svg:src-over', 0],
    ['svg:plus', 16], ['layerblend:subtract', 17], ['layerblend:divide', 18], ['svg:soft-light', 9], ['luminosity', 15],
  ];
  for (const [mode, want] of cases) assert.equal(modeValue(mode), want, String(mode));
  assert.equal(OP_NAMES.length, 19);
  assert.equal(MODE_LABELS[6], 'Color Dodge');
  assert.equal(MODE_LABELS[16], 'Addition');
  assert.throws(() => modeValue('svg:dst-in'), RangeError);
  assert.throws(() => modeValue(0.5), RangeError);
  // Values outside 0..18 composite as Normal, as in the library.
  assert.deepEqual(lb.blendPixel(1000, [200, 100, 50, 255], [0, 0, 255, 128]), [99, 49, 152, 255]);
  assert.deepEqual(lb.blendPixel('Hue', [200, 100, 50, 255], [0, 0, 255, 128]), [153, 104, 152, 255]);
});

test('src/entries.js is the one list of exports.h and modes.inc', () => {
  execFileSync(process.execPath, [fileURLToPath(new URL('../tools/gen-entries.mjs', import.meta.url)), '--check']);
});
