// The PNG decoder of the document library, which hands pictures to the
// library without a canvas: every colour type and bit depth, interlaced or
// not, every row filter, tRNS colour keys and palette alpha, made here from
// known samples; damaged files refused with the chunk named, a damaged
// ancillary chunk dropped; and the encoder behind the exports, read back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deflateSync } from 'node:zlib';
import { decodePng, encodePng, readPngSize } from '../src/documents/index.js';
import { chunk, filteredRows, header, makePng } from './support/png_maker.js';
import { Rng } from './support/workload.js';

const CHANNELS = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };

test('every colour type, bit depth and interlacing decodes to its RGBA bytes, through every row filter', () => {
  const rng = new Rng(0x706e6774, 0x65737473);
  const scale = (v, depth) => Math.round((v * 255) / ((1 << depth) - 1));
  for (const interlace of [false, true])
    for (const [colour, depths] of [[0, [1, 2, 4, 8, 16]], [2, [8, 16]], [3, [1, 2, 4, 8]], [4, [8, 16]], [6, [8, 16]]])
      for (const depth of depths) {
        const width = 1 + rng.below(13);
        const height = 1 + rng.below(11);
        const n = width * height;
        const eight = (v) => (depth === 16 ? v >> 8 : depth === 8 ? v : scale(v, depth));
        const entries = colour === 3 ? Math.min(1 << depth, 1 + rng.below(40)) : 0;
        const samples = Array.from({ length: n * CHANNELS[colour] }, () => (colour === 3 ? rng.below(Math.min(entries + 2, 1 << depth)) : rng.nextLow32() & ((1 << depth) - 1)));
        const before = [];
        let want;
        if (colour === 3) {
          const palette = Array.from({ length: 3 * entries }, () => rng.nextLow32() & 0xff);
          const alpha = Array.from({ length: entries >> 1 }, () => rng.nextLow32() & 0xff);
          before.push(chunk('PLTE', palette), chunk('tRNS', alpha));
          // An index past the palette is black (opaque, past tRNS).
          want = samples.flatMap((k) => (k < entries ? [palette[3 * k], palette[3 * k + 1], palette[3 * k + 2], k < alpha.length ? alpha[k] : 255] : [0, 0, 0, 255]));
        } else if (colour === 0 || colour === 2) {
          // The colour key: the first pixel's colour, compared at full depth.
          const key = samples.slice(0, CHANNELS[colour]);
          before.push(chunk('tRNS', key.flatMap((v) => [v >> 8, v & 0xff])));
          want = Array.from({ length: n }, (_, p) => {
            const px = samples.slice(p * CHANNELS[colour], (p + 1) * CHANNELS[colour]);
            const rgb = colour === 0 ? [px[0], px[0], px[0]] : px;
            return [...rgb.map(eight), px.every((v, i) => v === key[i]) ? 0 : 255];
          }).flat();
        } else {
          want = Array.from({ length: n }, (_, p) => {
            const px = samples.slice(p * CHANNELS[colour], (p + 1) * CHANNELS[colour]).map(eight);
            return colour === 4 ? [px[0], px[0], px[0], px[1]] : px;
          }).flat();
        }
        const png = makePng(width, height, colour, depth, samples, { before, interlace, idatParts: 1 + rng.below(3) });
        const name = `colour ${colour}, depth ${depth}${interlace ? ', interlaced' : ''}`;
        assert.deepEqual(readPngSize(png.subarray(0, 33), name), { width, height });
        const got = decodePng(png, name);
        assert.deepEqual([got.width, got.height], [width, height], name);
        assert.deepEqual(Array.from(got.data), want, name);
      }
});

test('the encoder keeps every byte, transparent colours included', async () => {
  const rng = new Rng(1, 2);
  for (const [width, height] of [[1, 1], [7, 3], [64, 33], [300, 2]]) {
    const data = new Uint8ClampedArray(width * height * 4).map(() => rng.nextLow32() & 0xff);
    const back = decodePng(await encodePng({ width, height, data }), 'back.png');
    assert.deepEqual([back.width, back.height], [width, height]);
    assert.deepEqual(back.data, data);
  }
});

test('damage is refused with the chunk it is in; a damaged ancillary chunk is dropped', () => {
  const sig = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);
  const rows = filteredRows(3, 2, 8, 3, [10, 20, 30, 40, 50, 60, 70, 80, 90, 10, 20, 30]);
  const z = deflateSync(rows);
  const ihdr = chunk('IHDR', header(3, 2, 8, 2));
  const idat = chunk('IDAT', z);
  const iend = chunk('IEND', []);
  const png = (...parts) => new Uint8Array(Buffer.concat([sig, ...parts]));
  const flip = (c, at) => {
    const b = Buffer.from(c);
    b[at] ^= 1;
    return b;
  };
  const key = chunk('tRNS', [0, 10, 0, 20, 0, 30]);
  assert.equal(decodePng(png(ihdr, key, idat, iend), 'key.png').data[3], 0);
  const cases = [
    ['IHDR checksum', png(flip(ihdr, 12), idat, iend), /key.png: not a valid PNG file \(invalid chunk checksum in IHDR\)/],
    ['IDAT checksum', png(ihdr, flip(idat, idat.length - 2), iend), /corrupt PNG data \(invalid chunk checksum in 'IDAT'\)/],
    ['IDAT byte', png(ihdr, flip(idat, 20), iend), /invalid chunk checksum in 'IDAT'/],
    ['the first of two IDATs', png(ihdr, flip(chunk('IDAT', z.subarray(0, 5)), 9), chunk('IDAT', z.subarray(5)), iend), /checksum in 'IDAT'/],
    ['PLTE checksum', png(chunk('IHDR', header(3, 2, 8, 3)), flip(chunk('PLTE', [1, 2, 3]), 9), idat, iend), /checksum in 'PLTE'/],
    ['no palette', png(chunk('IHDR', header(3, 2, 8, 3)), idat, iend), /an indexed picture without a palette/],
    ['unknown critical chunk', png(ihdr, chunk('ABCD', []), idat, iend), /unknown critical chunk 'ABCD'/],
    ['no image data', png(ihdr, iend), /no image data/],
    ['truncated', png(ihdr, idat).subarray(0, 60), /truncated: chunk 'IDAT' runs past the end of the file/],
    ['short stream', png(ihdr, chunk('IDAT', deflateSync(rows.subarray(0, 8))), iend), /the image data ends after 8 of its 20 bytes/],
    ['bad filter', png(ihdr, chunk('IDAT', deflateSync(Buffer.from([5, ...rows.subarray(1)]))), iend), /unknown row filter 5 in row 0/],
    ['bad Adler-32', png(ihdr, chunk('IDAT', flip(z, z.length - 1)), iend), /corrupt PNG data \(incorrect data check\)/],
    ['bad deflate', png(ihdr, chunk('IDAT', Buffer.from([0x78, 0x9c, 0xff, 0xff])), iend), /corrupt PNG data \(invalid block type\)/],
    ['not a PNG', new Uint8Array([1, 2, 3]), /not a PNG file/],
    ['bad depth', png(chunk('IHDR', header(3, 2, 4, 2)), idat, iend), /bit depth 4 is not allowed with colour type 2/],
    ['empty', png(chunk('IHDR', header(0, 2, 8, 2)), idat, iend), /image size 0x2 is empty/],
  ];
  for (const [what, bytes, pattern] of cases) assert.throws(() => decodePng(bytes, 'key.png'), pattern, what);
  // A damaged tRNS is dropped: the key no longer applies.
  assert.equal(decodePng(png(ihdr, flip(key, 9), idat, iend), 'key.png').data[3], 255);
  // What follows the image data is not needed for the picture.
  assert.equal(decodePng(png(ihdr, idat), 'no-iend.png').width, 3);
  assert.equal(decodePng(png(ihdr, idat, flip(iend, 9)), 'bad-iend.png').width, 3);
  // Size limits apply before anything is inflated.
  assert.throws(() => decodePng(png(chunk('IHDR', header(9000, 9000, 8, 2)), idat, iend), 'big.png', { maxPixels: 67108864 }), /9000x9000 is 81000000 pixels, above the limit of 67108864/);
});
