// PNG encoding of exact RGBA bytes (8 bits a channel, no colour chunks), so
// that a picture read back is the picture written. Each row takes the
// filter (none, Sub or Up) whose bytes have the smallest sum of
// magnitudes; the rows are deflated by the platform's zlib stream
// (CompressionStream, in browsers and node alike).
import { crc32 } from '../core/crc32.js';
import { PNG_SIGNATURE } from './decode.js';

async function deflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

function chunk(type, body) {
  const out = new Uint8Array(12 + body.length);
  const dv = new DataView(out.buffer);
  dv.setUint32(0, body.length);
  for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
  out.set(body, 8);
  dv.setUint32(8 + body.length, crc32(out, 4, 8 + body.length));
  return out;
}

const cost = (row, from, n) => {
  let sum = 0;
  for (let i = from; i < from + n; ++i) sum += row[i] < 128 ? row[i] : 256 - row[i];
  return sum;
};

// The filtered rows: filter byte, then the row.
function filterRows({ width, height, data }) {
  const stride = 4 * width;
  const raw = new Uint8Array(height * (stride + 1));
  const candidate = new Uint8Array(2 * stride);
  for (let y = 0; y < height; ++y) {
    const row = y * stride;
    const out = y * (stride + 1);
    for (let i = 0; i < stride; ++i) {
      candidate[i] = data[row + i] - (i >= 4 ? data[row + i - 4] : 0);
      candidate[stride + i] = data[row + i] - (y > 0 ? data[row + i - stride] : 0);
    }
    const costs = [cost(data, row, stride), cost(candidate, 0, stride), cost(candidate, stride, stride)];
    const best = costs.indexOf(Math.min(...costs));
    raw[out] = best;
    if (best === 0) raw.set(data.subarray(row, row + stride), out + 1);
    else raw.set(candidate.subarray((best - 1) * stride, best * stride), out + 1);
  }
  return raw;
}

// The bytes of a PNG holding `picture` ({width, height, data}, RGBA rows
// from the top) exactly.
export async function encodePng(picture) {
  const { width, height, data } = picture;
  if (!(data instanceof Uint8Array || data instanceof Uint8ClampedArray) || data.length !== width * height * 4)
    throw new RangeError(`encodePng: ${width} x ${height} pixels need ${width * height * 4} bytes of RGBA`);
  const ihdr = new Uint8Array(13);
  const dv = new DataView(ihdr.buffer);
  dv.setUint32(0, width);
  dv.setUint32(4, height);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const parts = [PNG_SIGNATURE, chunk('IHDR', ihdr), chunk('IDAT', await deflate(filterRows(picture))), chunk('IEND', new Uint8Array(0))];
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  parts.reduce((at, p) => (out.set(p, at), at + p.length), 0);
  return out;
}
