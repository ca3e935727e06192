// Every argument of the API is checked before anything reaches the module:
// a wrong type is a TypeError, a value out of range a RangeError, each
// naming the argument; nothing is allocated for a refused call, and the
// module stays usable after each.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { freshLibrary } from './support/module.js';

const lb = await freshLibrary();
const pic = (w, h, fill = 200) => ({ width: w, height: h, data: new Uint8ClampedArray(w * h * 4).fill(fill) });
const one = pic(1, 1);

function refuses(what, f, type, pattern) {
  const before = lb.memoryBytes;
  assert.throws(f, (e) => e instanceof type && pattern.test(e.message), what);
  assert.equal(lb.host.liveBlocks, 0, `${what}: nothing left allocated`);
  assert.equal(lb.memoryBytes, before, `${what}: the memory did not grow`);
}

test('opacities: finite numbers from 0 to 1, else a RangeError (a TypeError for a non-number)', () => {
  for (const opacity of [1.5, 2, -1, -0.001, 1.0000001, NaN, Infinity, -Infinity]) {
    refuses(`scaleAlpha ${opacity}`, () => lb.scaleAlpha(new Uint8ClampedArray(8), opacity), RangeError, /scaleAlpha: opacity .* is not a number from 0 to 1/);
    refuses(`blend ${opacity}`, () => lb.blend('Normal', one, one, { opacity }), RangeError, /blend: the source: opacity .* is not a number from 0 to 1/);
    refuses(`layer ${opacity}`, () => lb.compositeLayers([{ pixels: one }, { pixels: one, opacity }]), RangeError, /layer 1 \(of 2, bottom first\): opacity/);
  }
  for (const opacity of ['0.5', null, [0.5], {}]) {
    refuses(`scaleAlpha ${String(opacity)}`, () => lb.scaleAlpha(new Uint8ClampedArray(8), opacity), TypeError, /opacity must be a number/);
    refuses(`layer ${String(opacity)}`, () => lb.compositeLayers([{ pixels: one, opacity }]), TypeError, /layer 0 .*opacity must be a number/);
  }
  refuses('scaleAlpha without one', () => lb.scaleAlpha(new Uint8ClampedArray(8)), TypeError, /opacity is missing/);
  // The ends of the range and -0 are opacities.
  for (const opacity of [0, -0, 1, 0.5]) lb.scaleAlpha(new Uint8ClampedArray(8), opacity);
  // An opacity of 2 used to wrap alpha 200 to 144 and draw a black shadow.
  const px = new Uint8ClampedArray([9, 9, 9, 200]);
  assert.throws(() => lb.scaleAlpha(px, 2), RangeError);
  assert.deepEqual([...px], [9, 9, 9, 200]);
});

test('pixels: [r, g, b, a] of four integers from 0 to 255, in an Array or a byte array', () => {
  const bad = [
    [[1, 2, 3], RangeError, /backdrop must be four integers from 0 to 255, not \[1, 2, 3\]/],
    [[1, 2, 3, 300], RangeError, /not \[1, 2, 3, 300\]/],
    [[1, 2, 3, -5], RangeError, /four integers/],
    [[1, 2, 3, 0.5], RangeError, /four integers/],
    [[1, 2, 3, '4'], RangeError, /four integers/],
    [new Float32Array([0.5, 0.5, 0.5, 1]), TypeError, /\[r, g, b, a\].*not Float32Array/],
    [undefined, TypeError, /not undefined/],
    ['red', TypeError, /not the string red/],
  ];
  for (const [pixel, type, pattern] of bad) refuses(String(pixel), () => lb.blendPixel('Normal', pixel, [1, 2, 3, 4]), type, pattern);
  refuses('source', () => lb.blendPixel('Normal', [1, 2, 3, 4], [1, 2, 3]), RangeError, /the source must be four/);
  // The same pixel twice gives the same result: nothing carries over.
  const first = lb.blendPixel('Hue', [200, 100, 50, 255], Uint8Array.of(0, 0, 255, 128));
  assert.deepEqual(lb.blendPixel('Hue', [200, 100, 50, 255], new Uint8ClampedArray([0, 0, 255, 128])), first);
});

test('pictures: checked for type and length, sizes before anything is allocated', () => {
  const cases = [
    ['no backdrop', () => lb.blend('Normal', undefined, one), TypeError, /blend: the backdrop must be an ImageData or \{data, width, height\}, not undefined/],
    ['a number', () => lb.blend('Normal', one, 7), TypeError, /the source must be an ImageData/],
    ['plain array', () => lb.blend('Normal', { width: 1, height: 1, data: [1, 2, 3, 4] }, one), TypeError, /Uint8ClampedArray or a Uint8Array .*not Array/],
    ['floats', () => lb.flipVertically({ width: 1, height: 1, data: new Float32Array(4) }), TypeError, /not Float32Array/],
    ['short', () => lb.blend('Normal', { width: 2, height: 2, data: new Uint8ClampedArray(15) }, one), RangeError, /2 x 2 pixels need 16 bytes, but the pixels hold 15/],
    ['long', () => lb.flipVertically({ width: 1, height: 1, data: new Uint8Array(5) }), RangeError, /need 4 bytes, but the pixels hold 5/],
    ['fraction', () => lb.compositeLayers([{ pixels: new Uint8Array(4), width: 0.5, height: 8 }]), RangeError, /width 0.5 and height 8 must be whole numbers/],
    ['negative', () => lb.compositeLayers([{ pixels: new Uint8Array(4), width: -1, height: -4 }]), RangeError, /whole numbers of pixels, 0 or more/],
    // Refused from the sizes alone: nothing of the 4 GiB it would need is asked for.
    ['huge layer', () => lb.compositeLayers([{ pixels: new Uint8Array(4), width: 65536, height: 65536 }]), RangeError, /65536 x 65536 is more than the 536870911 pixels/],
    ['huge region', () => lb.compositeLayers([{ pixels: one }], { region: { x: 0, y: 0, width: 30000, height: 30000 } }), RangeError, /the region: 30000 x 30000 is more than/],
    ['region type', () => lb.compositeLayers([{ pixels: one }], { region: 'all' }), TypeError, /the region must be \{x, y, width, height\}/],
    ['position', () => lb.compositeLayers([{ pixels: one, x: 0.5 }]), RangeError, /layer 0 .*: x the number 0.5 must be a whole number/],
    ['layers', () => lb.compositeLayers('sky.png'), TypeError, /the layers must be an Array/],
    ['a layer', () => lb.compositeLayers([null]), TypeError, /layer 0 .* must be \{pixels, x, y, mode, opacity\}, not null/],
    ['mode', () => lb.compositeLayers([{ pixels: one, mode: 'svg:dst-in' }]), RangeError, /layer 0 .*unknown blend mode 'svg:dst-in'; supported: Normal, .*Color Dodge.*svg:color-dodge/],
    ['mode type', () => lb.blend({}, one, one), TypeError, /neither a number nor a name/],
    ['scaleAlpha bytes', () => lb.scaleAlpha(new Uint8Array(6), 0.5), RangeError, /6 bytes are not a whole number of RGBA pixels/],
    ['scaleAlpha type', () => lb.scaleAlpha([1, 2, 3, 4], 0.5), TypeError, /the pixels must be/],
  ];
  for (const [what, f, type, pattern] of cases) refuses(what, f, type, pattern);
  // Still usable, with the same results.
  assert.deepEqual([...lb.blend('Multiply', pic(2, 1, 100), pic(1, 1, 200)).data.subarray(0, 4)], lb.blendPixel('Multiply', lb.blendPixel(0, [0, 0, 0, 0], [100, 100, 100, 100]), [200, 200, 200, 200]));
});

test('layers that would need more than a wasm32 module can address are refused before any copy', () => {
  // One buffer of 256 MiB shared by 17 layers of 8192 x 8192: 4.25 GiB of
  // copies, counted from the sizes alone.
  const big = { width: 8192, height: 8192, data: new Uint8ClampedArray(8192 * 8192 * 4) };
  const layers = Array.from({ length: 17 }, () => ({ pixels: big }));
  refuses('17 large layers', () => lb.compositeLayers(layers), RangeError, /need \d+ bytes of module memory, more than the 4294967296 a wasm32 module can address/);
});
