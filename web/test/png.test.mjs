// The playground's own PNG decoder, which hands pictures to the library
// without a canvas: every colour type and bit depth of non-interlaced PNG,
// every row filter, made here from known samples; and the encoder behind
// the download, read back by the decoder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deflateSync } from 'node:zlib';
import { decodePng, encodePng } from '../playground/codec.js';
import { Rng } from './support/workload.js';

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, body) {
  const out = Buffer.alloc(12 + body.length);
  out.writeUInt32BE(body.length, 0);
  out.write(type, 4, 'latin1');
  Buffer.from(body).copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + body.length)), 8 + body.length);
  return out;
}

// Filters one row of `bpp`-byte pixels against the row above with filter f.
function filterRow(f, row, up, bpp) {
  const out = new Uint8Array(row.length);
  for (let i = 0; i < row.length; ++i) {
    const a = i >= bpp ? row[i - bpp] : 0;
    const b = up[i];
    const c = i >= bpp ? up[i - bpp] : 0;
    const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
    const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][f];
    out[i] = (row[i] - predictor) & 0xff;
  }
  return out;
}

// A PNG of `samples` (per pixel, `channels` values of `depth` bits) with
// the rows' filters taken in turn.
function makePng(width, height, colour, depth, channels, samples, extra = []) {
  const stride = Math.ceil((width * channels * depth) / 8);
  const bpp = Math.max(1, (channels * depth) >> 3);
  const rows = [];
  let up = new Uint8Array(stride);
  for (let y = 0; y < height; ++y) {
    const row = new Uint8Array(stride);
    for (let i = 0; i < width * channels; ++i) {
      const v = samples[y * width * channels + i];
      if (depth === 16) row.set([v >> 8, v & 0xff], 2 * i);
      else if (depth === 8) row[i] = v;
      else row[(i * depth) >> 3] |= v << (8 - depth - ((i * depth) & 7));
    }
    const f = y % 5;
    rows.push(Uint8Array.of(f), filterRow(f, row, up, bpp));
    up = row;
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([depth, colour, 0, 0, 0], 8);
  return new Uint8Array(Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), ...extra,
    chunk('IDAT', deflateSync(Buffer.concat(rows))), chunk('IEND', []),
  ]));
}

test('every colour type and bit depth decodes to its RGBA bytes, through every row filter', async () => {
  const rng = new Rng(0x706e6774, 0x65737473);
  const width = 13;
  const height = 11;
  const n = width * height;
  const scale = (v, depth) => Math.round((v * 255) / ((1 << depth) - 1));
  const draw = (channels, depth) => Array.from({ length: n * channels }, () => rng.nextLow32() & ((1 << depth) - 1));
  const cases = [];
  for (const depth of [1, 2, 4, 8, 16]) {
    const g = draw(1, depth);
    const grey = (v) => (depth === 16 ? v >> 8 : depth === 8 ? v : scale(v, depth));
    cases.push([`grey ${depth}`, makePng(width, height, 0, depth, 1, g), g.flatMap((v) => [grey(v), grey(v), grey(v), 255])]);
  }
  for (const depth of [8, 16]) {
    const hi = (v) => (depth === 16 ? v >> 8 : v);
    const rgb = draw(3, depth);
    cases.push([`rgb ${depth}`, makePng(width, height, 2, depth, 3, rgb),
      Array.from({ length: n }, (_, p) => [hi(rgb[3 * p]), hi(rgb[3 * p + 1]), hi(rgb[3 * p + 2]), 255]).flat()]);
    const ga = draw(2, depth);
    cases.push([`grey+alpha ${depth}`, makePng(width, height, 4, depth, 2, ga),
      Array.from({ length: n }, (_, p) => [hi(ga[2 * p]), hi(ga[2 * p]), hi(ga[2 * p]), hi(ga[2 * p + 1])]).flat()]);
    const rgba = draw(4, depth);
    cases.push([`rgba ${depth}`, makePng(width, height, 6, depth, 4, rgba), rgba.map(hi)]);
  }
  for (const depth of [1, 2, 4, 8]) {
    const entries = 1 << Math.min(depth, 6);
    const palette = Array.from({ length: 3 * entries }, () => rng.nextLow32() & 0xff);
    const alpha = Array.from({ length: entries >> 1 }, () => rng.nextLow32() & 0xff); // the rest opaque
    const index = draw(1, depth).map((v) => v % entries);
    const extra = [chunk('PLTE', palette), chunk('tRNS', alpha)];
    cases.push([`palette ${depth}`, makePng(width, height, 3, depth, 1, index, extra),
      index.flatMap((k) => [palette[3 * k], palette[3 * k + 1], palette[3 * k + 2], k < alpha.length ? alpha[k] : 255])]);
  }
  for (const [name, png, want] of cases) {
    const got = await decodePng(png);
    assert.equal(got.width, width, name);
    assert.equal(got.height, height, name);
    assert.deepEqual(Array.from(got.data), want, name);
  }
});

test('the encoder keeps every byte, transparent colours included', async () => {
  const rng = new Rng(1, 2);
  for (const [width, height] of [[1, 1], [7, 3], [64, 33], [0, 0]]) {
    const data = new Uint8ClampedArray(width * height * 4).map(() => rng.nextLow32() & 0xff);
    const png = new Uint8Array(await (await encodePng({ width, height, data })).arrayBuffer());
    const back = await decodePng(png);
    assert.deepEqual([back.width, back.height], [width, height]);
    assert.deepEqual(back.data, data);
  }
});

test('damaged PNGs are refused, not read past', async () => {
  const good = makePng(4, 4, 6, 8, 4, new Array(64).fill(7));
  await assert.rejects(decodePng(good.subarray(0, 40)), /without image data/);
  await assert.rejects(decodePng(good.subarray(0, good.length - 20)), /truncated PNG/);
  await assert.rejects(decodePng(Uint8Array.of(1, 2, 3)), /not a PNG/);
  const noData = makePng(4, 4, 6, 8, 4, new Array(64).fill(7));
  noData[noData.length - 20] ^= 0xff; // inside the zlib stream
  await assert.rejects(decodePng(noData));
});
