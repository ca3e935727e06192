// The per-pixel arithmetic of the flatten's own rules, in one place: exact
// integer steps on bytes (every blend and every opacity goes through the
// blend library instead). Pictures are {width, height, data} of straight
// RGBA, rows from the top; a picture lies at (x, y) in the image, and a
// mask's values {left, top, width, height, outside, values} are in the
// image's coordinates.

export const emptyPicture = (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) });

const words = (picture) => new Uint32Array(picture.data.buffer, picture.data.byteOffset, picture.width * picture.height);

// The part of `from` inside (x, y, w, h), which lies within it, as a new
// picture.
export function crop(from, x, y, w, h) {
  const out = emptyPicture(w, h);
  for (let r = 0; r < h; ++r) {
    const at = 4 * ((y + r) * from.width + x);
    out.data.set(from.data.subarray(at, at + 4 * w), 4 * r * w);
  }
  return out;
}

// Colour under alpha 0 means nothing in PNG, OpenRaster or Photoshop
// files, but the blend library takes every non-empty pixel as a backdrop:
// the zero word in its place.
// Typed arrays have the platform's byte order: alpha is a word's top byte
// on a little-endian one.
const LITTLE_ENDIAN = new Uint8Array(Uint32Array.of(1).buffer)[0] === 1;

export function clearHiddenColour(picture) {
  const w = words(picture);
  if (LITTLE_ENDIAN) {
    for (let i = 0; i < w.length; ++i) if (w[i] < 0x1000000) w[i] = 0;
    return;
  }
  const data = picture.data;
  for (let i = 0; i < w.length; ++i) if (data[4 * i + 3] === 0) w[i] = 0;
}

// A mask's value at (x, y) of the image.
export function maskAt(mask, x, y) {
  const mx = x - mask.left;
  const my = y - mask.top;
  return mx < 0 || my < 0 || mx >= mask.width || my >= mask.height ? mask.outside : mask.values[my * mask.width + mx];
}

// Each alpha a under the mask's value m becomes round(a x m / 255) (a x m /
// 255 is never a half, since 255 is odd, so adding 127 rounds).
export function applyMask(picture, x, y, mask) {
  const data = picture.data;
  for (let r = 0; r < picture.height; ++r)
    for (let c = 0; c < picture.width; ++c) {
      const a = 4 * (r * picture.width + c) + 3;
      data[a] = Math.floor((data[a] * maskAt(mask, x + c, y + r) + 127) / 255);
    }
}

// A clipping group starts from its base's pixels with every alpha 255...
export function opaqueCopy(base) {
  const out = { width: base.width, height: base.height, data: new Uint8ClampedArray(base.data) };
  for (let a = 3; a < out.data.length; a += 4) out.data[a] = 255;
  return out;
}

// ...and ends with the base's own alpha, the zero word where it is 0.
export function takeAlphaOf(base, canvas) {
  const w = words(canvas);
  for (let i = 0; i < w.length; ++i) {
    const a = base.data[4 * i + 3];
    if (a === 0) w[i] = 0;
    else canvas.data[4 * i + 3] = a;
  }
}

// An Invert layer over `canvas` (the `region` of the image it covers), in
// place: each pixel's colours c become those of Normal laying (255 - c, w)
// over (c, 255), w being the layer's mask value (255 without a mask) scaled
// by its opacity with ScaleAlpha, and the pixel keeps its alpha (the zero
// word where it is 0). At w = 255 the colours are 255 - c exactly.
export function invertCanvas(canvas, region, mask, opacity, lb) {
  const { width, height } = canvas;
  const opaque = opaqueCopy(canvas);
  const inverted = emptyPicture(width, height);
  const c = canvas.data;
  const v = inverted.data;
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const i = 4 * (y * width + x);
      v[i] = 255 - c[i];
      v[i + 1] = 255 - c[i + 1];
      v[i + 2] = 255 - c[i + 2];
      v[i + 3] = mask ? maskAt(mask, region.x + x, region.y + y) : 255;
    }
  if (opacity !== 1) lb.scaleAlpha(v, opacity);
  // The opaque copy enters as the bottom layer with a mode that copies it
  // unchanged onto the empty canvas; the inverted colours go over it.
  const mixed = lb.compositeLayers(
    [
      { pixels: opaque, x: region.x, y: region.y, mode: 1 },
      { pixels: inverted, x: region.x, y: region.y, mode: 0 },
    ],
    { region },
  );
  const w = words(canvas);
  const m = mixed.data;
  for (let i = 0; i < w.length; ++i) {
    const a = c[4 * i + 3];
    if (a === 0) {
      w[i] = 0;
      continue;
    }
    c[4 * i] = m[4 * i];
    c[4 * i + 1] = m[4 * i + 1];
    c[4 * i + 2] = m[4 * i + 2];
  }
}
