// PNG decoding to straight RGBA, 8 bits a channel, rows from the top, with
// the rules of the layerblend tool's decoder: every colour type and bit
// depth, interlaced or not; 16-bit samples keep their high byte; a tRNS
// colour key or palette alpha becomes alpha; gamma and colour chunks are
// not applied; a palette index past the palette is black. Every chunk up
// to the end of the image data is checked: a critical chunk with a wrong
// checksum or length, a missing palette, a stream that is damaged or too
// short refuses the file, and so does a wrong Adler-32 where the stream
// ends; a damaged ancillary chunk is dropped. What follows the image data
// is not needed for the picture and is not read.
import { crc32 } from '../core/crc32.js';
import { inputError } from '../core/errors.js';
import { InflateError, inflate } from '../core/inflate.js';
import { checkPictureSize } from '../core/limits.js';

export const PNG_SIGNATURE = Uint8Array.of(137, 80, 78, 71, 13, 10, 26, 10);
// The signature and the IHDR chunk, which holds width and height.
export const PNG_HEAD_BYTES = 8 + 8 + 13 + 4;
const MAX_CHUNK = 2 ** 31 - 1;
// Text, ICC and other ancillary chunks are skipped, but a hostile file could
// still declare huge ones: the most that is read of them.
const MAX_ANCILLARY_CHUNK = 16 * 2 ** 20;
const MAX_ANCILLARY_TOTAL = 64 * 2 ** 20;

export const isPng = (bytes) => bytes.length >= 8 && PNG_SIGNATURE.every((v, i) => bytes[i] === v);

const CHANNELS = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };
const DEPTHS = { 0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16] };

const u32 = (b, at) => ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;
const typeOf = (b, at) => String.fromCharCode(b[at], b[at + 1], b[at + 2], b[at + 3]);

// One chunk at `at`: {type, body, next, crcOk}, its length checked against
// the file (a bad checksum is crcOk false; the caller decides).
function chunkAt(bytes, at, where) {
  if (at + 8 > bytes.length) inputError(where, 'corrupt PNG data (truncated: the file ends inside a chunk header)');
  const length = u32(bytes, at);
  const type = typeOf(bytes, at + 4);
  if (length > MAX_CHUNK) inputError(where, `corrupt PNG data (chunk '${safeType(type)}' states a length of ${length} bytes)`);
  const end = at + 8 + length + 4;
  if (end > bytes.length) inputError(where, `corrupt PNG data (truncated: chunk '${safeType(type)}' runs past the end of the file)`);
  const crcOk = crc32(bytes, at + 4, at + 8 + length) === u32(bytes, at + 8 + length);
  return { type, body: bytes.subarray(at + 8, at + 8 + length), next: end, crcOk };
}

const safeType = (t) => t.replace(/[^ -~]/g, '?');

function readHeader(bytes, where) {
  if (!isPng(bytes)) inputError(where, 'not a PNG file (no PNG signature)');
  if (bytes.length < PNG_HEAD_BYTES) inputError(where, 'not a valid PNG file (truncated before the end of its header)');
  const c = chunkAt(bytes, 8, where);
  if (c.type !== 'IHDR') inputError(where, 'not a valid PNG file (the first chunk is not IHDR)');
  if (c.body.length !== 13) inputError(where, `not a valid PNG file (IHDR of ${c.body.length} bytes, not 13)`);
  if (!c.crcOk) inputError(where, 'not a valid PNG file (invalid chunk checksum in IHDR)');
  const b = c.body;
  const h = { width: u32(b, 0), height: u32(b, 4), depth: b[8], colour: b[9], compression: b[10], filter: b[11], interlace: b[12] };
  const bad = (what) => inputError(where, `not a valid PNG file (${what})`);
  if (h.width === 0 || h.height === 0) bad(`image size ${h.width}x${h.height} is empty`);
  if (h.width > MAX_CHUNK || h.height > MAX_CHUNK) bad(`image size ${h.width}x${h.height} is beyond the format's limits`);
  if (!(h.colour in DEPTHS)) bad(`unknown colour type ${h.colour}`);
  if (!DEPTHS[h.colour].includes(h.depth)) bad(`bit depth ${h.depth} is not allowed with colour type ${h.colour}`);
  if (h.compression !== 0) bad(`unknown compression method ${h.compression}`);
  if (h.filter !== 0) bad(`unknown filter method ${h.filter}`);
  if (h.interlace > 1) bad(`unknown interlace method ${h.interlace}`);
  return { ...h, next: c.next };
}

// The width and height a PNG's header states, from its first
// PNG_HEAD_BYTES bytes alone.
export function readPngSize(bytes, where) {
  const { width, height } = readHeader(bytes, where);
  return { width, height };
}

// The seven passes of Adam7: first column and row, and their steps.
const ADAM7 = [
  [0, 0, 8, 8],
  [4, 0, 8, 8],
  [0, 4, 4, 8],
  [2, 0, 4, 4],
  [0, 2, 2, 4],
  [1, 0, 2, 2],
  [0, 1, 1, 2],
];

// Undoes the row filters of one pass (rows of `stride` bytes, each behind
// its filter byte) in place; `raw` holds the pass at `at`.
function unfilter(raw, at, rows, stride, bpp, where) {
  let prev = -1;
  for (let y = 0; y < rows; ++y) {
    const start = at + y * (stride + 1);
    const filter = raw[start];
    const row = start + 1;
    if (filter > 4) inputError(where, `corrupt PNG data (unknown row filter ${filter} in row ${y})`);
    if (filter === 1) {
      for (let i = bpp; i < stride; ++i) raw[row + i] = (raw[row + i] + raw[row + i - bpp]) & 255;
    } else if (filter === 2) {
      if (prev >= 0) for (let i = 0; i < stride; ++i) raw[row + i] = (raw[row + i] + raw[prev + i]) & 255;
    } else if (filter === 3) {
      for (let i = 0; i < stride; ++i) {
        const a = i >= bpp ? raw[row + i - bpp] : 0;
        const b = prev >= 0 ? raw[prev + i] : 0;
        raw[row + i] = (raw[row + i] + ((a + b) >> 1)) & 255;
      }
    } else if (filter === 4) {
      for (let i = 0; i < stride; ++i) {
        const a = i >= bpp ? raw[row + i - bpp] : 0;
        const b = prev >= 0 ? raw[prev + i] : 0;
        const c = i >= bpp && prev >= 0 ? raw[prev + i - bpp] : 0;
        const pa = Math.abs(b - c);
        const pb = Math.abs(a - c);
        const pc = Math.abs(a + b - 2 * c);
        raw[row + i] = (raw[row + i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c)) & 255;
      }
    }
    prev = row;
  }
}

// Writes the pixels of one unfiltered pass into `out` (RGBA, the image's
// width), at columns x0 + k dx of rows y0 + j dy.
function expand(h, raw, at, passWidth, passHeight, stride, x0, y0, dx, dy, palette, trns, out) {
  const { width, depth, colour } = h;
  const channels = CHANNELS[colour];
  const max = (1 << depth) - 1;
  // A low-depth grey sample scaled to 8 bits (1 -> 255, 2 -> x 85, 4 -> x 17).
  const scale = depth < 8 ? 255 / max : 1;
  // The tRNS colour key, compared with samples at their own depth.
  const key = trns && colour !== 3 ? Array.from({ length: trns.length / 2 }, (_, i) => (trns[2 * i] << 8) | trns[2 * i + 1]) : null;
  for (let j = 0; j < passHeight; ++j) {
    const row = at + j * (stride + 1) + 1;
    let o = 4 * ((y0 + j * dy) * width + x0);
    const step = 4 * dx;
    if (depth === 8 && colour === 6) {
      for (let k = 0; k < passWidth; ++k, o += step) {
        const s = row + 4 * k;
        out[o] = raw[s];
        out[o + 1] = raw[s + 1];
        out[o + 2] = raw[s + 2];
        out[o + 3] = raw[s + 3];
      }
      continue;
    }
    for (let k = 0; k < passWidth; ++k, o += step) {
      // Sample c of this pixel at full precision.
      const sample = (c) => {
        const i = k * channels + c;
        if (depth === 16) return (raw[row + 2 * i] << 8) | raw[row + 2 * i + 1];
        if (depth === 8) return raw[row + i];
        const bit = i * depth;
        return (raw[row + (bit >> 3)] >> (8 - depth - (bit & 7))) & max;
      };
      const eight = (v) => (depth === 16 ? v >> 8 : depth === 8 ? v : v * scale);
      if (colour === 3) {
        // An index past the palette's entries is black.
        const index = sample(0);
        out[o] = palette[3 * index] ?? 0;
        out[o + 1] = palette[3 * index + 1] ?? 0;
        out[o + 2] = palette[3 * index + 2] ?? 0;
        out[o + 3] = trns && index < trns.length ? trns[index] : 255;
      } else if (colour === 0 || colour === 4) {
        const g = sample(0);
        const v = eight(g);
        out[o] = v;
        out[o + 1] = v;
        out[o + 2] = v;
        out[o + 3] = colour === 4 ? eight(sample(1)) : key && g === key[0] ? 0 : 255;
      } else {
        const r = sample(0);
        const g = sample(1);
        const b = sample(2);
        out[o] = eight(r);
        out[o + 1] = eight(g);
        out[o + 2] = eight(b);
        out[o + 3] = colour === 6 ? eight(sample(3)) : key && r === key[0] && g === key[1] && b === key[2] ? 0 : 255;
      }
    }
  }
}

// The picture of a whole PNG file: {width, height, data} with data a
// Uint8ClampedArray of RGBA bytes. `where` names the file in errors;
// `limits` (from limitsOf) bounds the picture before anything is allocated.
export function decodePng(bytes, where, limits) {
  const h = readHeader(bytes, where);
  h.where = where;
  if (limits) checkPictureSize(where, h.width, h.height, limits);
  // The chunks up to the end of the image data; what follows it is not
  // needed for the picture and is not read.
  let palette = null;
  let trns = null;
  let trnsSeen = false;
  const idat = [];
  let ancillary = 0;
  for (let at = h.next; ; ) {
    if (idat.length > 0 && (at + 8 > bytes.length || typeOf(bytes, at + 4) !== 'IDAT')) break;
    const c = chunkAt(bytes, at, where);
    at = c.next;
    const t = c.type;
    if ((t.charCodeAt(0) & 32) !== 0) {
      ancillary += c.body.length;
      if (c.body.length > MAX_ANCILLARY_CHUNK || ancillary > MAX_ANCILLARY_TOTAL)
        inputError(where, `corrupt PNG data (chunk '${safeType(t)}' is beyond the limits for ancillary chunks)`);
      // A damaged ancillary chunk is dropped. Of them only tRNS counts:
      // the first one that fits the picture, after its palette.
      if (t !== 'tRNS' || !c.crcOk || trnsSeen) continue;
      trnsSeen = true;
      const fits =
        h.colour === 3 ? palette !== null && c.body.length <= palette.length / 3 : h.colour === 0 ? c.body.length === 2 : h.colour === 2 ? c.body.length === 6 : false;
      if (fits) trns = c.body;
      continue;
    }
    if (!c.crcOk) inputError(where, `corrupt PNG data (invalid chunk checksum in '${safeType(t)}')`);
    if (t === 'IDAT') {
      if (h.colour === 3 && palette === null) inputError(where, 'corrupt PNG data (an indexed picture without a palette)');
      idat.push(c.body);
    } else if (t === 'PLTE') {
      // The last palette counts; a grey picture's is ignored.
      const n = c.body.length / 3;
      if (c.body.length % 3 !== 0 || n < 1 || n > 256 || (h.colour === 3 && n > 1 << h.depth))
        inputError(where, `corrupt PNG data (palette of ${c.body.length} bytes)`);
      if (h.colour !== 0 && h.colour !== 4) palette = c.body;
    } else if (t === 'IEND') {
      inputError(where, 'corrupt PNG data (no image data)');
    } else {
      inputError(where, `corrupt PNG data (unknown critical chunk '${safeType(t)}')`);
    }
  }

  const channels = CHANNELS[h.colour];
  const bitsPerPixel = channels * h.depth;
  const bpp = Math.max(1, bitsPerPixel >> 3);
  const passes = (h.interlace ? ADAM7 : [[0, 0, 1, 1]]).map(([x0, y0, dx, dy]) => {
    const w = h.width > x0 ? Math.ceil((h.width - x0) / dx) : 0;
    const hh = h.height > y0 ? Math.ceil((h.height - y0) / dy) : 0;
    return { x0, y0, dx, dy, w, h: hh, stride: Math.ceil((w * bitsPerPixel) / 8) };
  });
  const rawSize = passes.reduce((n, p) => n + (p.w > 0 && p.h > 0 ? p.h * (p.stride + 1) : 0), 0);
  let joined = idat[0];
  if (idat.length > 1) {
    joined = new Uint8Array(idat.reduce((n, c) => n + c.length, 0));
    idat.reduce((o, c) => (joined.set(c, o), o + c.length), 0);
  }
  let r;
  try {
    r = inflate(joined, rawSize);
  } catch (e) {
    if (e instanceof InflateError) inputError(where, `corrupt PNG data (${e.message})`);
    throw e;
  }
  // The picture is complete once its rows are: data past them is not
  // read, but a stream that ends is checked to its end (Adler-32).
  if (r.produced < rawSize) inputError(where, `corrupt PNG data (the image data ends after ${r.produced} of its ${rawSize} bytes)`);
  const raw = r.output;
  const data = new Uint8ClampedArray(h.width * h.height * 4);
  let offset = 0;
  for (const p of passes) {
    if (p.w === 0 || p.h === 0) continue;
    unfilter(raw, offset, p.h, p.stride, bpp, where);
    expand(h, raw, offset, p.w, p.h, p.stride, p.x0, p.y0, p.dx, p.dy, palette, trns, data);
    offset += p.h * (p.stride + 1);
  }
  return { width: h.width, height: h.height, data };
}
