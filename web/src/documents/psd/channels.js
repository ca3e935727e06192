// Photoshop channel data decoded into planes of 8-bit samples, rows from
// the top: raw, RLE (PackBits rows behind a table of row byte counts), ZIP
// (zlib) or ZIP of row differences, at 8 or 16 bits per sample. 16-bit
// samples v become round(v x 255 / 65535) = (v x 255 + 32767) / 65535.
import { InflateError, inflate } from '../core/inflate.js';
import { ByteReader } from './bytes.js';

// round(v x 255 / 65535) for a 16-bit sample.
export const sampleTo8Bits = (v) => Math.floor((v * 255 + 32767) / 65535);

// One PackBits row into exactly `width` bytes of `out` at `at`.
function unpackRow(row, out, at, width, parent, y) {
  const b = row.bytes;
  let done = 0;
  let p = row.start;
  const end = row.start + row.size;
  const fail = (problem) => {
    row.pos = p - row.start;
    row.fail(problem);
  };
  while (p < end) {
    const n = (b[p++] << 24) >> 24;
    if (n === -128) continue; // no operation
    const run = n >= 0 ? n + 1 : 1 - n;
    if (done + run > width) fail(`decodes past the row's ${width} bytes`);
    if (n >= 0) {
      if (run > end - p) fail(`literal run of ${run} bytes runs past the row's data`);
      out.set(b.subarray(p, p + run), at + done);
      p += run;
    } else {
      if (p >= end) {
        row.pos = p - row.start;
        row.u8(); // the run's byte is missing: the reader's own message
      }
      out.fill(b[p++], at + done, at + done + run);
    }
    done += run;
  }
  if (done !== width) parent.fail(`RLE row ${y} decodes to ${done} bytes, not ${width}`);
}

// RLE rows [0, rows) of `rowBytes` bytes each; `keep` of them are decoded
// into `out`, the rest only counted. `exact`: the counts must add up to all
// the data.
function decodeRle(r, out, rowBytes, rows, keep, wide, exact) {
  if (rows * (wide ? 4 : 2) > r.remaining()) r.fail(`RLE row counts for ${rows} rows run past the channel's data`);
  const counts = new Array(rows);
  let total = 0;
  for (let y = 0; y < rows; ++y) total += counts[y] = wide ? r.u32() : r.u16();
  if (exact ? total !== r.remaining() : total > r.remaining()) r.fail(`RLE row counts add up to ${total} bytes, but the channel holds ${r.remaining()}`);
  for (let y = 0; y < keep; ++y) unpackRow(r.sub(counts[y], `${r.part}, RLE row ${y}`), out, y * rowBytes, rowBytes, r, y);
}

// Inflates exactly out.length bytes; with `exact`, the stream must end there.
function inflateInto(r, out, exact) {
  const size = out.length;
  let result;
  try {
    result = inflate(r.bytes.subarray(r.here(), r.start + r.size), size);
  } catch (e) {
    if (e instanceof InflateError) r.fail(`corrupt ZIP data (${e.message})`);
    throw e;
  }
  const { produced, status } = result;
  if (status === 'end' && produced < size) r.fail(`ZIP data inflates to ${produced} bytes, fewer than the ${size} of the channel`);
  if (produced < size) r.fail(`ZIP data ends before the channel's ${size} bytes`);
  if (exact && status === 'truncated') r.fail('ZIP data ends without its end marker');
  if (exact && status === 'overflow') r.fail(`ZIP data inflates to more than the channel's ${size} bytes`);
  out.set(result.output);
}

// Prediction: each sample was stored as its difference from the one to its
// left in the row (16-bit samples big-endian, with carries).
function undoPrediction(bytes, width, rows, depth) {
  const rowBytes = width * (depth / 8);
  for (let y = 0; y < rows; ++y) {
    const row = y * rowBytes;
    if (depth === 8) {
      for (let x = 1; x < width; ++x) bytes[row + x] = (bytes[row + x] + bytes[row + x - 1]) & 255;
      continue;
    }
    for (let x = 1; x < width; ++x) {
      const at = row + 2 * x;
      const v = ((bytes[at] << 8) | bytes[at + 1]) + ((bytes[at - 2] << 8) | bytes[at - 1]);
      bytes[at] = (v >> 8) & 255;
      bytes[at + 1] = v & 255;
    }
  }
}

function checkRaw(r, form, rows, exact) {
  const all = form.width * (form.depth / 8) * rows;
  if (exact ? r.remaining() !== all : r.remaining() < all)
    r.fail(`raw channel holds ${r.remaining()} bytes, not the ${all} of ${form.width}x${rows}${form.depth === 16 ? ' 16-bit samples' : ''}`);
}

// The raw bytes of rows [0, keep) of `rows` rows of the form's width.
function decodeRows(r, compression, form, rows, keep, exact) {
  const rowBytes = form.width * (form.depth / 8);
  const bytes = rowBytes * keep;
  const out = new Uint8Array(bytes);
  if (bytes === 0 && exact) return out;
  switch (compression) {
    case 0:
      checkRaw(r, form, rows, exact);
      out.set(r.bytes.subarray(r.here(), r.here() + bytes));
      break;
    case 1:
      decodeRle(r, out, rowBytes, rows, keep, form.wide, exact);
      break;
    case 2:
    case 3:
      inflateInto(r, out, exact);
      if (compression === 3) undoPrediction(out, form.width, keep, form.depth);
      break;
    default:
      r.fail(`unknown compression ${compression}`);
  }
  return out;
}

function to8Bits(bytes, depth) {
  if (depth === 8) return bytes;
  const out = new Uint8Array(bytes.length / 2);
  for (let i = 0; i < out.length; ++i) out[i] = sampleTo8Bits((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  return out;
}

function checkDepth(r, depth) {
  if (depth !== 8 && depth !== 16) r.fail(`${depth}-bit samples are not decoded`);
}

// One layer channel, whose compression field and data are the `length`
// bytes at `start`, exactly, as a plane of form.width x form.height 8-bit
// samples (form: {width, height, depth, wide}; `wide`: the large-document
// form, whose RLE row counts are four bytes). An input error naming `file`
// and `part` (the layer and channel) when the data does not decode to
// exactly the plane's size. The caller has checked the size against its
// limits.
export function decodeChannel(bytes, start, length, form, file, part) {
  const r = new ByteReader(bytes, start, length, file, part);
  checkDepth(r, form.depth);
  const compression = r.u16();
  if (form.width * form.height === 0) return new Uint8Array(0);
  return to8Bits(decodeRows(r, compression, form, form.height, form.height, true), form.depth);
}

// What decodeChannel can refuse without decoding a row: the depth, the
// compression, a raw channel's size and an RLE channel's row table. The
// tool checks this much of every layer before it decodes any, so a document
// damaged in several layers is refused for the same one here.
export function checkChannel(bytes, start, length, form, file, part) {
  const r = new ByteReader(bytes, start, length, file, part);
  checkDepth(r, form.depth);
  const compression = r.u16();
  if (form.width * form.height === 0) return;
  if (compression === 0) checkRaw(r, form, form.height, true);
  else if (compression === 1) decodeRle(r, null, form.width * (form.depth / 8), form.height, 0, form.wide, true);
  else if (compression !== 2 && compression !== 3) r.fail(`unknown compression ${compression}`);
}

// The first `wanted` of the `planes` planes of the stored picture, whose
// compression field and data run from `start` to the end of the file: one
// compression for all planes, RLE row counts for every row of every plane
// first. Data past the planes is allowed (some writers pad the file).
export function decodeStoredPlanes(bytes, start, length, form, planes, wanted, file) {
  const r = new ByteReader(bytes, start, length, file, 'stored picture');
  checkDepth(r, form.depth);
  const compression = r.u16();
  const all = to8Bits(decodeRows(r, compression, form, form.height * planes, form.height * wanted, false), form.depth);
  const plane = form.width * form.height;
  return Array.from({ length: wanted }, (_, p) => all.subarray(plane * p, plane * (p + 1)));
}
