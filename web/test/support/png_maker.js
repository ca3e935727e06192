// PNG files of any colour type, bit depth, filter and interlacing, made
// from known samples with node's zlib, for the decoders' tests; and the
// pixels a reader must give for them.
import { deflateSync } from 'node:zlib';
import { crc32 } from '../../src/documents/core/crc32.js';

export function chunk(type, body) {
  const out = Buffer.alloc(12 + body.length);
  out.writeUInt32BE(body.length, 0);
  out.write(type, 4, 'latin1');
  Buffer.from(body).copy(out, 8);
  out.writeUInt32BE(crc32(out, 4, 8 + body.length), 8 + body.length);
  return out;
}

// Filters one row of `bpp`-byte pixels against the row above with filter f.
function filterRow(f, row, up, bpp) {
  const out = new Uint8Array(row.length);
  for (let i = 0; i < row.length; ++i) {
    const a = i >= bpp ? row[i - bpp] : 0;
    const b = up ? up[i] : 0;
    const c = i >= bpp && up ? up[i - bpp] : 0;
    const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
    const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][f];
    out[i] = (row[i] - predictor) & 0xff;
  }
  return out;
}

const ADAM7 = [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2]];

// The filtered rows of a picture whose samples (per pixel, `channels`
// values of `depth` bits) are `samples`, rows taking the filters in turn.
export function filteredRows(width, height, depth, channels, samples, { interlace = false, filter = (y) => y % 5 } = {}) {
  const bpp = Math.max(1, (channels * depth) >> 3);
  const passes = interlace ? ADAM7 : [[0, 0, 1, 1]];
  const parts = [];
  for (const [x0, y0, dx, dy] of passes) {
    const w = width > x0 ? Math.ceil((width - x0) / dx) : 0;
    const h = height > y0 ? Math.ceil((height - y0) / dy) : 0;
    if (w === 0 || h === 0) continue;
    const stride = Math.ceil((w * channels * depth) / 8);
    let up = null;
    for (let j = 0; j < h; ++j) {
      const row = new Uint8Array(stride);
      for (let k = 0; k < w; ++k)
        for (let c = 0; c < channels; ++c) {
          const v = samples[((y0 + j * dy) * width + x0 + k * dx) * channels + c];
          const i = k * channels + c;
          if (depth === 16) row.set([v >> 8, v & 0xff], 2 * i);
          else if (depth === 8) row[i] = v;
          else row[(i * depth) >> 3] |= v << (8 - depth - ((i * depth) & 7));
        }
      const f = filter(j);
      parts.push(Uint8Array.of(f), filterRow(f, row, up, bpp));
      up = row;
    }
  }
  return Buffer.concat(parts);
}

export function header(width, height, depth, colour, interlace = false) {
  const h = Buffer.alloc(13);
  h.writeUInt32BE(width, 0);
  h.writeUInt32BE(height, 4);
  h.set([depth, colour, 0, 0, interlace ? 1 : 0], 8);
  return h;
}

// A PNG of the samples; `before` chunks go between IHDR and IDAT.
export function makePng(width, height, colour, depth, samples, { before = [], interlace = false, idatParts = 1, level = 6 } = {}) {
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[colour];
  const data = deflateSync(filteredRows(width, height, depth, channels, samples, { interlace }), { level });
  const idat = [];
  const step = Math.ceil(data.length / idatParts);
  for (let i = 0; i < data.length; i += step) idat.push(chunk('IDAT', data.subarray(i, i + step)));
  return new Uint8Array(Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header(width, height, depth, colour, interlace)), ...before,
    ...idat, chunk('IEND', []),
  ]));
}
