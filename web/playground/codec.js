// Exact picture bytes in and out of the page. The browser's own decoders
// hand pictures over through a canvas, which stores colour premultiplied
// by alpha (half-transparent colours lose bits) and may convert colour
// spaces; so 8-bit PNGs are decoded and every download is encoded here,
// with the browser's zlib streams, and only other formats (JPEG, WebP,
// interlaced PNG) go through the browser's decoder.

async function pipe(bytes, stream) {
  return new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(stream)).arrayBuffer());
}
export const inflate = (bytes, raw = false) => pipe(bytes, new DecompressionStream(raw ? 'deflate-raw' : 'deflate'));
export const deflate = (bytes) => pipe(bytes, new CompressionStream('deflate'));

const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];

export const isPng = (b) => SIGNATURE.every((v, i) => b[i] === v);

// RGBA bytes of a PNG of 1 to 16 bits per sample, not interlaced; null for
// an interlaced one (the caller falls back to the browser's decoder).
// 16-bit samples keep their high byte.
export async function decodePng(bytes) {
  if (!isPng(bytes)) throw new Error('not a PNG file');
  const dv = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 8;
  let header = null;
  let palette = null;
  let transparency = null;
  const idat = [];
  while (at + 8 <= bytes.length) {
    const length = dv.getUint32(at);
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (body.length !== length) throw new Error('truncated PNG');
    if (type === 'IHDR')
      header = { width: dv.getUint32(at + 8), height: dv.getUint32(at + 12), depth: body[8], colour: body[9], interlace: body[12] };
    else if (type === 'PLTE') palette = body;
    else if (type === 'tRNS') transparency = body;
    else if (type === 'IDAT') idat.push(body);
    else if (type === 'IEND') break;
    at += 12 + length;
  }
  if (!header) throw new Error('PNG without a header');
  if (idat.length === 0) throw new Error('PNG without image data');
  if (header.interlace !== 0) return null;
  const { width, height, depth, colour } = header;
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[colour];
  if (!channels || width * height > 67108864) throw new Error('unsupported PNG');
  const joined = new Uint8Array(idat.reduce((n, c) => n + c.length, 0));
  idat.reduce((o, c) => (joined.set(c, o), o + c.length), 0);
  const raw = await inflate(joined);
  const bpp = Math.max(1, (channels * depth) >> 3); // bytes per pixel for filtering
  const stride = Math.ceil((width * channels * depth) / 8);
  if (raw.length < height * (stride + 1)) throw new Error('truncated PNG data');
  const rows = new Uint8Array(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = rows.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : new Uint8Array(stride);
    for (let i = 0; i < stride; ++i) {
      const a = i >= bpp ? row[i - bpp] : 0;
      const b = up[i];
      const c = i >= bpp ? up[i - bpp] : 0;
      let p = src[i];
      if (filter === 1) p += a;
      else if (filter === 2) p += b;
      else if (filter === 3) p += (a + b) >> 1;
      else if (filter === 4) {
        const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
        p += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[i] = p;
    }
  }
  const sample = (y, i) => {
    // Sample i of row y, scaled to 8 bits.
    if (depth === 8) return rows[y * stride + i];
    if (depth === 16) return rows[y * stride + 2 * i];
    const bits = (rows[y * stride + ((i * depth) >> 3)] >> (8 - depth - ((i * depth) & 7))) & ((1 << depth) - 1);
    return colour === 3 ? bits : Math.round((bits * 255) / ((1 << depth) - 1));
  };
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const o = 4 * (y * width + x);
      const s = (k) => sample(y, x * channels + k);
      if (colour === 6) data.set([s(0), s(1), s(2), s(3)], o);
      else if (colour === 2) data.set([s(0), s(1), s(2), 255], o);
      else if (colour === 4) data.set([s(0), s(0), s(0), s(1)], o);
      else if (colour === 0) data.set([s(0), s(0), s(0), 255], o);
      else {
        const k = s(0);
        data.set([palette[3 * k], palette[3 * k + 1], palette[3 * k + 2], transparency && k < transparency.length ? transparency[k] : 255], o);
      }
    }
  return { width, height, data };
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// An 8-bit RGBA PNG of the picture's exact bytes.
export async function encodePng({ width, height, data }) {
  const raw = new Uint8Array(height * (4 * width + 1));
  for (let y = 0; y < height; ++y) raw.set(data.subarray(4 * width * y, 4 * width * (y + 1)), y * (4 * width + 1) + 1);
  const chunk = (type, body) => {
    const out = new Uint8Array(12 + body.length);
    const dv = new DataView(out.buffer);
    dv.setUint32(0, body.length);
    out.set([...type].map((c) => c.charCodeAt(0)), 4);
    out.set(body, 8);
    dv.setUint32(8 + body.length, crc32(out.subarray(4, 8 + body.length)));
    return out;
  };
  const ihdr = new Uint8Array(13);
  new DataView(ihdr.buffer).setUint32(0, width);
  new DataView(ihdr.buffer).setUint32(4, height);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const parts = [new Uint8Array(SIGNATURE), chunk('IHDR', ihdr), chunk('IDAT', await deflate(raw)), chunk('IEND', new Uint8Array(0))];
  return new Blob(parts, { type: 'image/png' });
}

// Any picture file the browser can decode, as RGBA bytes: PNGs exactly,
// everything else through the browser (opaque formats such as JPEG lose
// nothing to premultiplication).
export async function decodePicture(bytes) {
  if (isPng(bytes)) {
    const png = await decodePng(bytes);
    if (png) return png;
  }
  const bitmap = await createImageBitmap(new Blob([bytes]), { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const ctx = canvas.getContext('2d');
  ctx.drawImage(bitmap, 0, 0);
  const image = ctx.getImageData(0, 0, bitmap.width, bitmap.height);
  return { width: image.width, height: image.height, data: image.data };
}
