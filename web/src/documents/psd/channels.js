// One channel of a Photoshop layer decoded into a plane of width x height
// bytes, rows from the top: raw, RLE (PackBits rows behind a table of row
// byte counts), ZIP (zlib) or ZIP of row differences.
import { InflateError, inflate } from '../core/inflate.js';
import { ByteReader } from './bytes.js';

function decodeRle(r, plane, width, height, wide) {
  if (height * (wide ? 4 : 2) > r.remaining()) r.fail(`RLE row counts for ${height} rows run past the channel's data`);
  const counts = new Array(height);
  let total = 0;
  for (let y = 0; y < height; ++y) total += counts[y] = wide ? r.u32() : r.u16();
  if (total !== r.remaining()) r.fail(`RLE row counts add up to ${total} bytes, but the channel holds ${r.remaining()}`);
  const b = r.bytes;
  for (let y = 0; y < height; ++y) {
    const row = r.sub(counts[y], `${r.part}, RLE row ${y}`);
    let out = y * width;
    const stop = out + width;
    let at = row.start;
    const end = row.start + row.size;
    while (at < end) {
      const n = (b[at++] << 24) >> 24;
      if (n === -128) continue; // no operation
      const run = n >= 0 ? n + 1 : 1 - n;
      if (out + run > stop) {
        row.pos = at - row.start;
        row.fail(`decodes past the row's ${width} bytes`);
      }
      if (n >= 0) {
        if (run > end - at) {
          row.pos = at - row.start;
          row.fail(`literal run of ${run} bytes runs past the row's data`);
        }
        plane.set(b.subarray(at, at + run), out);
        at += run;
      } else {
        if (at >= end) {
          row.pos = at - row.start;
          row.u8(); // the run's byte is missing: the reader's own message
        }
        plane.fill(b[at++], out, out + run);
      }
      out += run;
    }
    const done = out - y * width;
    if (done !== width) r.fail(`RLE row ${y} decodes to ${done} bytes, not ${width}`);
  }
}

function inflateInto(r, plane) {
  const size = plane.length;
  let result;
  try {
    result = inflate(r.bytes.subarray(r.here(), r.start + r.size), size);
  } catch (e) {
    if (e instanceof InflateError) r.fail(`corrupt ZIP data (${e.message})`);
    throw e;
  }
  const { produced, status } = result;
  if (status === 'end' && produced < size) r.fail(`ZIP data inflates to ${produced} bytes, fewer than the ${size} of the channel`);
  if (status === 'truncated' && produced < size) r.fail(`ZIP data ends before the channel's ${size} bytes`);
  if (status === 'truncated') r.fail('ZIP data ends without its end marker');
  if (status === 'overflow') r.fail(`ZIP data inflates to more than the channel's ${size} bytes`);
  plane.set(result.output);
}

// `start` and `length` give the channel's compression field and its data,
// exactly; `wide`: the large-document form, whose RLE row counts are four
// bytes. An input error naming `file` and `part` (the layer and channel)
// when the data does not decode to exactly the plane's size.
export function decodeChannel(bytes, start, length, width, height, wide, file, part) {
  const r = new ByteReader(bytes, start, length, file, part);
  const compression = r.u16();
  const size = width * height;
  const plane = new Uint8Array(size);
  if (size === 0) return plane;
  switch (compression) {
    case 0:
      if (r.remaining() !== size) r.fail(`raw channel holds ${r.remaining()} bytes, not the ${size} of ${width}x${height}`);
      plane.set(bytes.subarray(r.here(), r.here() + size));
      break;
    case 1:
      decodeRle(r, plane, width, height, wide);
      break;
    case 2:
    case 3:
      inflateInto(r, plane);
      // Prediction: each byte was stored as its difference from the one to
      // its left in the row.
      if (compression === 3)
        for (let y = 0; y < height; ++y)
          for (let x = y * width + 1, end = (y + 1) * width; x < end; ++x) plane[x] = (plane[x] + plane[x - 1]) & 255;
      break;
    default:
      r.fail(`unknown compression ${compression}`);
  }
  return plane;
}
