// layerblend for JavaScript: the library's WebAssembly module with its host
// (host.js) and a typed API over pictures as the browser holds them, RGBA
// bytes with rows from the top (ImageData, Uint8ClampedArray).
//
//   import { load } from 'layerblend';
//   const lb = await load();
//   const out = lb.blend('Multiply', backdrop, source, { x: 10, y: 20 });
//   ctx.putImageData(new ImageData(out.data, out.width, out.height), 0, 0);
//
// Pictures keep their rows from the top, y pointing down, as in the
// layerblend command-line tool: each layer is handed to the library top row
// first, which it reads as the layer rectangle's largest y, and the canvas
// comes back with rows by increasing y and is turned upright with
// FlipVertically. So the bytes are the tool's bytes for the same inputs.

import { ENTRIES, MODE_NAMES } from './entries.js';
import { Host, LAYOUT, LayerblendError, SERVICE_NAMES } from './host.js';
import { union } from './rects.js';

export { LayerblendError, MODE_NAMES, SERVICE_NAMES };

// The library counts a canvas's bytes in 32 bits.
export const MAX_CANVAS_PIXELS = 536870911;

// OpenRaster's composite-op names by BlendMode value; Subtract and Divide,
// which OpenRaster lacks, have names of this project.
export const OP_NAMES = MODE_NAMES.map((name) => {
  const special = { Normal: 'svg:src-over', Addition: 'svg:plus', Subtract: 'layerblend:subtract', Divide: 'layerblend:divide' };
  return special[name] ?? `svg:${name.replace(/(?<=[a-z])(?=[A-Z])/g, '-').toLowerCase()}`;
});

// A BlendMode value from a value (any int32; values outside 0..18 mean
// Normal, as in the library), a mode name in any case with or without '-'
// or '_' ("color-dodge", "ColorDodge"), or a composite-op name.
export function modeValue(mode) {
  if (typeof mode === 'number') {
    if (!Number.isInteger(mode) || mode < -(2 ** 31) || mode >= 2 ** 31) throw new RangeError(`blend mode ${mode} is not an int32`);
    return mode;
  }
  const text = String(mode);
  const op = OP_NAMES.indexOf(text);
  if (op >= 0) return op;
  const plain = text.replace(/[-_]/g, '').toLowerCase();
  const i = MODE_NAMES.findIndex((n) => n.toLowerCase() === plain);
  if (i < 0) throw new RangeError(`unknown blend mode '${text}'; supported: ${MODE_NAMES.join(', ')}`);
  return i;
}

// Loads the module: from bytes, a compiled WebAssembly.Module, a Response,
// or a URL (by default layerblend.wasm beside this package).
export async function load(source = new URL('../layerblend.wasm', import.meta.url)) {
  let module;
  if (source instanceof WebAssembly.Module) module = source;
  else if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) module = await WebAssembly.compile(source);
  else module = await WebAssembly.compile(await fetchBytes(source));
  const instance = await WebAssembly.instantiate(module, {});
  return new Layerblend(instance);
}

// The bytes of a Response, or of a URL: a file: URL read from disk (node),
// any other fetched.
async function fetchBytes(source) {
  if (typeof Response !== 'undefined' && source instanceof Response) return source.arrayBuffer();
  const u = new URL(source, typeof location !== 'undefined' ? location.href : undefined);
  if (u.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return new Uint8Array(await readFile(u));
  }
  const response = await fetch(u);
  if (!response.ok) throw new Error(`cannot load ${u}: ${response.status}`);
  return response.arrayBuffer();
}

// The RGBA bytes of a picture argument.
function bytesOf(pixels) {
  const data = pixels?.data ?? pixels;
  if (!(data instanceof Uint8ClampedArray || data instanceof Uint8Array))
    throw new TypeError('pixels must be an ImageData, a Uint8ClampedArray or a Uint8Array');
  return data;
}

function checkSize(what, width, height, data) {
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 0 || height < 0)
    throw new RangeError(`${what}: width and height must be integers >= 0`);
  if (data !== undefined && data.length !== width * height * 4)
    throw new RangeError(`${what}: ${data.length} bytes, not ${width} x ${height} x 4`);
}

// A block of the module's memory from the host; a RangeError when the
// memory cannot grow that far.
function allocateOrThrow(host, bytes) {
  const at = host.allocate(bytes);
  if (at === 0 && bytes > 0) throw new RangeError(`cannot allocate ${bytes} bytes in the module's memory`);
  return at;
}

export class Layerblend {
  constructor(instance) {
    this.instance = instance;
    this.host = new Host(instance.exports);
    this.host.initialize();
    // Every entry point by readable name: entries.PixelBlends_Multiply.
    this.entries = {};
    for (const [hash, group, op] of ENTRIES) this.entries[`${group}_${op}`] = instance.exports[hash];
    this.pixelBlends = MODE_NAMES.map((name) => this.entries[`PixelBlends_${name}`]);
  }

  get modes() {
    return MODE_NAMES;
  }

  // One pixel blend through the mode's own entry point: backdrop and source
  // are [r, g, b, a]; the result is a new [r, g, b, a].
  blendPixel(mode, backdrop, source) {
    const v = modeValue(mode);
    const fn = this.pixelBlends[v >= 1 && v <= 18 ? v : 0];
    const h = this.host;
    const at = h.allocate(12);
    try {
      h.bytes.set(backdrop, at);
      h.bytes.set(source, at + 4);
      h.call(fn, at, at + 4, at + 8);
      return Array.from(h.bytes.subarray(at + 8, at + 12));
    } finally {
      h.free(at);
    }
  }

  // The layerblend tool's `blend`: source laid onto backdrop with one mode,
  // its top-left corner at column x, row y of the backdrop (rows from the
  // top). The result has the backdrop's size; the rest of the source is cut
  // off. Pictures are ImageData or {data, width, height}; opacity scales
  // the source's alpha as a layer's opacity does in compositeLayers.
  blend(mode, backdrop, source, { x = 0, y = 0, opacity = 1 } = {}) {
    return this.compositeLayers(
      [
        { pixels: backdrop, x: 0, y: 0, mode: 0 },
        { pixels: source, x, y, mode, opacity },
      ],
      { region: { x: 0, y: 0, width: backdrop.width, height: backdrop.height } },
    );
  }

  // Flattens layers (bottom first) with CompositeLayers. Each layer is
  // {pixels, x, y, width, height, mode, opacity}: pixels an ImageData or
  // RGBA bytes of width x height (taken from an ImageData when not given),
  // x and y its top-left corner (y down), mode a BlendMode value or name
  // (default Normal), opacity applied to a copy of its alpha with
  // ScaleAlpha (default 1). The canvas covers `region` when given (layers
  // are cut to it), else every layer. Returns {data, width, height, bounds}
  // with bounds {x, y, width, height} in the same coordinates.
  compositeLayers(layers, { region } = {}) {
    const placed = layers.map((layer, i) => {
      const data = bytesOf(layer.pixels);
      const width = layer.width ?? layer.pixels.width;
      const height = layer.height ?? layer.pixels.height;
      checkSize(`layer ${i}`, width, height, data);
      const x = layer.x ?? 0;
      const y = layer.y ?? 0;
      if (!Number.isSafeInteger(x) || !Number.isSafeInteger(y)) throw new RangeError(`layer ${i}: x and y must be integers`);
      const opacity = layer.opacity ?? 1;
      if (typeof opacity !== 'number') throw new TypeError(`layer ${i}: opacity must be a number`);
      return { data, width, height, x, y, mode: modeValue(layer.mode ?? 0), opacity };
    });
    if (region === undefined) region = union(placed);
    checkSize('region', region.width, region.height);
    if (!Number.isSafeInteger(region.x) || !Number.isSafeInteger(region.y)) throw new RangeError('region: x and y must be integers');
    if (region.width * region.height > MAX_CANVAS_PIXELS)
      throw new RangeError(`region: ${region.width} x ${region.height} is more than ${MAX_CANVAS_PIXELS} pixels`);
    return this.compositeRegion(region, placed);
  }

  compositeRegion(region, placed) {
    const h = this.host;
    const e = this.entries;
    const blocks = [];
    const views = [];
    const block = (bytes) => {
      const at = allocateOrThrow(h, bytes);
      blocks.push(at);
      return at;
    };
    const view = (buffer, length) => {
      const v = h.makeView(buffer, length);
      views.push(v);
      return v;
    };
    try {
      const addresses = [];
      const rects = [];
      const modes = [];
      for (const layer of placed) {
        // The part inside the region, in region coordinates.
        const left = Math.max(layer.x, region.x) - region.x;
        const top = Math.max(layer.y, region.y) - region.y;
        const right = Math.min(layer.x + layer.width, region.x + region.width) - region.x;
        const bottom = Math.min(layer.y + layer.height, region.y + region.height) - region.y;
        if (right <= left || bottom <= top) continue; // wholly outside: it draws nothing
        const w = right - left;
        const hgt = bottom - top;
        const at = block(w * hgt * 4);
        const bytes = h.bytes;
        const fromX = left + region.x - layer.x;
        const fromY = top + region.y - layer.y;
        for (let r = 0; r < hgt; ++r) {
          const from = ((fromY + r) * layer.width + fromX) * 4;
          bytes.set(layer.data.subarray(from, from + w * 4), at + r * w * 4);
        }
        if (layer.opacity !== 1) h.call(e.PixelBufferUtils_ScaleAlpha, view(at, w * hgt), layer.opacity);
        addresses.push(at);
        // Into the library's plane, y up: the region's bottom row is y 0.
        rects.push([left, region.height - bottom, w, hgt]);
        modes.push(layer.mode);
      }
      // Past the last layer: draws nothing, makes the canvas the whole region.
      rects.push([0, 0, region.width, region.height]);

      const n = addresses.length;
      const addressAt = block(8 * n);
      const rectAt = block(16 * rects.length);
      const modeAt = block(4 * n);
      const resultAt = block(LAYOUT.result);
      const dv = h.dv;
      addresses.forEach((a, i) => dv.setBigUint64(addressAt + 8 * i, BigInt(a), true));
      rects.forEach((r, i) => r.forEach((v, j) => dv.setInt32(rectAt + 16 * i + 4 * j, v, true)));
      modes.forEach((m, i) => dv.setInt32(modeAt + 4 * i, m, true));
      h.call(e.Compositing_CompositeLayers, view(addressAt, n), view(rectAt, rects.length), view(modeAt, n), resultAt);

      const canvasView = resultAt + 16;
      try {
        const canvas = h.readView(canvasView);
        const d = h.dv;
        const bounds = [0, 4, 8, 12].map((o) => d.getInt32(resultAt + o, true));
        const count = region.width * region.height;
        if (bounds[0] !== 0 || bounds[1] !== 0 || bounds[2] !== region.width || bounds[3] !== region.height || canvas.length !== count)
          throw new Error('CompositeLayers returned a canvas of an unexpected size');
        const sizeAt = block(8);
        h.dv.setInt32(sizeAt, region.width, true);
        h.dv.setInt32(sizeAt + 4, region.height, true);
        h.call(e.PixelBufferUtils_FlipVertically, canvas.buffer, count, sizeAt);
        const data = new Uint8ClampedArray(count * 4);
        data.set(h.bytes.subarray(canvas.buffer, canvas.buffer + count * 4));
        return { data, width: region.width, height: region.height, bounds: { ...region } };
      } finally {
        h.releaseOwned(canvasView);
      }
    } finally {
      for (const v of views) h.disposeView(v);
      for (const b of blocks) h.free(b);
    }
  }

  // Reverses the order of a picture's rows in place with FlipVertically;
  // returns the picture.
  flipVertically(picture) {
    const data = bytesOf(picture);
    checkSize('flipVertically', picture.width, picture.height, data);
    const h = this.host;
    const count = picture.width * picture.height;
    const at = allocateOrThrow(h, count * 4 + 8);
    try {
      h.bytes.set(data, at);
      h.dv.setInt32(at + count * 4, picture.width, true);
      h.dv.setInt32(at + count * 4 + 4, picture.height, true);
      h.call(this.entries.PixelBufferUtils_FlipVertically, at, count, at + count * 4);
      data.set(h.bytes.subarray(at, at + count * 4));
      return picture;
    } finally {
      h.free(at);
    }
  }

  // Multiplies every pixel's alpha by opacity in place with ScaleAlpha (the
  // library's truncation: 0.5 turns 255 into 127); returns the pixels.
  scaleAlpha(pixels, opacity) {
    const data = bytesOf(pixels);
    if (data.length % 4 !== 0) throw new RangeError('scaleAlpha: not a whole number of pixels');
    const h = this.host;
    const at = allocateOrThrow(h, data.length);
    let v = 0;
    try {
      h.bytes.set(data, at);
      v = h.makeView(at, data.length / 4);
      h.call(this.entries.PixelBufferUtils_ScaleAlpha, v, opacity);
      data.set(h.bytes.subarray(at, at + data.length));
      return pixels;
    } finally {
      h.disposeView(v);
      h.free(at);
    }
  }
}
