// The inflater against node's zlib: every level and strategy, zlib and raw
// streams, on random, repetitive and text-like data; how a stream ends
// (complete, cut short, longer than the buffer); and damaged streams, each
// refused with the very text zlib gives for the same damage.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import { InflateError, inflate } from '../src/documents/index.js';
import { Rng } from './support/workload.js';

const rng = new Rng(0x696e666c, 0x61746521);
function data(kind, size) {
  const b = Buffer.alloc(size);
  for (let i = 0; i < size; ++i) b[i] = kind === 'random' ? rng.nextLow32() & 0xff : kind === 'runs' ? (i >> 7) & 3 : 'layered pictures '.charCodeAt(i % 17) ^ (i % 251 === 0 ? 1 : 0);
  return b;
}

test('every level and strategy inflates to the same bytes as zlib, zlib and raw streams alike', () => {
  const { Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED } = zlib.constants;
  for (const size of [0, 1, 258, 4097, 70000])
    for (const kind of ['random', 'runs', 'text'])
      for (const level of [0, 1, 6, 9])
        for (const strategy of [Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED]) {
          const plain = data(kind, size);
          const what = `${size} ${kind} bytes, level ${level}, strategy ${strategy}`;
          const z = zlib.deflateSync(plain, { level, strategy });
          const r = inflate(z, size);
          assert.equal(r.status, 'end', what);
          assert.equal(r.consumed, z.length, what);
          assert.ok(Buffer.from(r.output).equals(plain), what);
          const raw = inflate(zlib.deflateRawSync(plain, { level, strategy }), size, { zlib: false });
          assert.ok(Buffer.from(raw.output).equals(plain), `${what}, raw`);
        }
});

test('how a stream ends: complete, cut short, or longer than the buffer', () => {
  const plain = data('text', 5000);
  const z = zlib.deflateSync(plain);
  assert.equal(inflate(z, 4999).status, 'overflow');
  assert.equal(inflate(z, 4999).produced, 4999);
  const more = inflate(z, 6000);
  assert.deepEqual([more.status, more.produced], ['end', 5000]);
  for (const cut of [1, 4, 5, z.length - 1, Math.floor(z.length / 2)]) assert.equal(inflate(z.subarray(0, cut), 5000).status, 'truncated', `cut to ${cut}`);
  // Bytes after the stream are not the stream's.
  assert.equal(inflate(Buffer.concat([z, Buffer.from('tail')]), 5000).consumed, z.length);
});

test('damaged streams are refused with the text zlib gives', () => {
  const plain = data('text', 3000);
  const z = zlib.deflateSync(plain, { level: 9 });
  const damaged = [
    Buffer.from([0x78, 0x9d, 0, 0]), // header check
    Buffer.from([0x79, 0x98, 0, 0]), // method 9
    Buffer.from([0xf8, 0x18, 0, 0]), // window 2^23
    Buffer.from([0x78, 0x9c, 0x07, 0, 0]), // block type 3
    Buffer.from([0x78, 0x9c, 0x01, 0x05, 0x00, 0x00, 0x00]), // stored lengths
    Buffer.concat([z.subarray(0, z.length - 1), Buffer.from([z.at(-1) ^ 0x40])]), // Adler-32
  ];
  // And every bit of the first hundred bytes of a dynamic-block stream in turn.
  for (let i = 2; i < 100; ++i)
    for (let bit = 0; bit < 8; ++bit) {
      const b = Buffer.from(z);
      b[i] ^= 1 << bit;
      damaged.push(b);
    }
  let refused = 0;
  for (const b of damaged) {
    let want = null;
    let theirs = null;
    try {
      theirs = zlib.inflateSync(b, { finishFlush: zlib.constants.Z_SYNC_FLUSH });
    } catch (e) {
      want = e.message;
    }
    let got = null;
    let mine = null;
    try {
      // Room for whatever a damaged stream decodes to.
      mine = inflate(b, 1 << 20);
    } catch (e) {
      assert.ok(e instanceof InflateError);
      got = e.message;
    }
    const what = `bytes ${b.subarray(0, 12).toString('hex')}`;
    assert.equal(got, want, what);
    if (want !== null) ++refused;
    else assert.ok(Buffer.from(mine.output.subarray(0, mine.produced)).equals(theirs), what);
  }
  assert.ok(refused > 100);
});
