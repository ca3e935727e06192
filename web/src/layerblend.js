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

import { ENTRIES } from './entries.js';
import { Host, LAYOUT, LayerblendError, SERVICE_NAMES } from './host.js';
import { MODE_LABELS, MODE_NAMES, OP_NAMES, modeValue } from './modes.js';
import { union } from './rects.js';

export { LayerblendError, MODE_LABELS, MODE_NAMES, OP_NAMES, SERVICE_NAMES, modeValue };

// The library counts a canvas's bytes in 32 bits.
export const MAX_CANVAS_PIXELS = 536870911;
// A wasm32 module addresses 4 GiB.
const MODULE_MEMORY_LIMIT = 2 ** 32;

// Loads the module: from bytes, a compiled WebAssembly.Module, a Response,
// or a URL (by default layerblend.wasm beside this package), fetched. In
// node, import the package by its name (its node entry reads file: URLs).
export async function load(source = new URL('../layerblend.wasm', import.meta.url)) {
  let module;
  if (source instanceof WebAssembly.Module) module = source;
  else if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) module = await WebAssembly.compile(source);
  else module = await WebAssembly.compile(await fetchBytes(source));
  const instance = await WebAssembly.instantiate(module, {});
  return new Layerblend(instance);
}

// The bytes of a Response or of a fetched URL.
async function fetchBytes(source) {
  if (typeof Response !== 'undefined' && source instanceof Response) return source.arrayBuffer();
  if (typeof source !== 'string' && !(source instanceof URL)) throw new TypeError('load: the module must be bytes, a WebAssembly.Module, a Response or a URL');
  const u = new URL(source, typeof location !== 'undefined' ? location.href : undefined);
  let response;
  try {
    response = await fetch(u);
  } catch (e) {
    const hint = u.protocol === 'file:' ? ' (a page opened from disk cannot fetch files: serve its folder over http)' : '';
    throw new Error(`cannot load the layerblend module from ${u}${hint}: ${e.message}`);
  }
  if (!response.ok) throw new Error(`cannot load the layerblend module from ${u}: HTTP ${response.status}`);
  return response.arrayBuffer();
}

const isBytes = (data) => data instanceof Uint8ClampedArray || data instanceof Uint8Array;

// The checked RGBA bytes and size of a picture argument: an ImageData or
// {data, width, height} with data a Uint8ClampedArray or Uint8Array of
// exactly width x height x 4 bytes. `what` names it in errors.
function pictureOf(what, picture, width = picture?.width, height = picture?.height) {
  if (picture === null || typeof picture !== 'object') throw new TypeError(`${what} must be an ImageData or {data, width, height}, not ${describe(picture)}`);
  const data = isBytes(picture) ? picture : picture.data;
  if (!isBytes(data)) throw new TypeError(`${what}: the pixels must be a Uint8ClampedArray or a Uint8Array of RGBA bytes, not ${describe(data)}`);
  checkSize(what, width, height);
  if (data.length !== width * height * 4)
    throw new RangeError(`${what}: ${width} x ${height} pixels need ${width * height * 4} bytes, but the pixels hold ${data.length}`);
  return { data, width, height };
}

function describe(v) {
  if (v === null || v === undefined) return String(v);
  if (typeof v === 'object') return v.constructor?.name ?? 'an object';
  return `the ${typeof v} ${String(v).slice(0, 40)}`;
}

function checkSize(what, width, height) {
  if (!Number.isSafeInteger(width) || !Number.isSafeInteger(height) || width < 0 || height < 0)
    throw new RangeError(`${what}: width ${width} and height ${height} must be whole numbers of pixels, 0 or more`);
  if (width * height > MAX_CANVAS_PIXELS)
    throw new RangeError(`${what}: ${width} x ${height} is more than the ${MAX_CANVAS_PIXELS} pixels the library can take at once`);
}

// An opacity: a finite number from 0 to 1; `undefined` is 1.
function opacityOf(what, opacity) {
  if (opacity === undefined) return 1;
  if (typeof opacity !== 'number') throw new TypeError(`${what}: opacity must be a number from 0 to 1, not ${describe(opacity)}`);
  if (!(opacity >= 0 && opacity <= 1)) throw new RangeError(`${what}: opacity ${opacity} is not a number from 0 to 1`);
  return opacity;
}

function integerOf(what, name, value, fallback) {
  if (value === undefined) return fallback;
  if (!Number.isSafeInteger(value)) throw new RangeError(`${what}: ${name} ${describe(value)} must be a whole number`);
  return value;
}

// One pixel [r, g, b, a]: four integers from 0 to 255.
function pixelOf(what, pixel) {
  const typed = isBytes(pixel);
  if (!typed && !Array.isArray(pixel)) throw new TypeError(`${what} must be [r, g, b, a] (an Array, Uint8Array or Uint8ClampedArray), not ${describe(pixel)}`);
  if (pixel.length !== 4 || (!typed && !pixel.every((c) => Number.isInteger(c) && c >= 0 && c <= 255)))
    throw new RangeError(`${what} must be four integers from 0 to 255, not [${Array.from(pixel).join(', ')}]`);
  return pixel;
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
    pixelOf('blendPixel: the backdrop', backdrop);
    pixelOf('blendPixel: the source', source);
    const fn = this.pixelBlends[v >= 1 && v <= 18 ? v : 0];
    const h = this.host;
    const at = allocateOrThrow(h, 12);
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
  blend(mode, backdrop, source, options = {}) {
    const b = pictureOf('blend: the backdrop', backdrop);
    pictureOf('blend: the source', source);
    const { x, y, opacity } = options ?? {};
    return this.#composite(
      [
        { pixels: backdrop, x: 0, y: 0, mode: 0 },
        { pixels: source, x, y, mode, opacity },
      ],
      { x: 0, y: 0, width: b.width, height: b.height },
      ['blend: the backdrop', 'blend: the source'],
    );
  }

  // Flattens layers (bottom first) with CompositeLayers. Each layer is
  // {pixels, x, y, width, height, mode, opacity}: pixels an ImageData or
  // {data, width, height}, or RGBA bytes of width x height; x and y its
  // top-left corner (y down, default 0); mode a BlendMode value or name
  // (default Normal); opacity from 0 to 1 (default 1), applied to a copy
  // of its alpha with ScaleAlpha. The canvas covers `region` when given
  // (layers are cut to it), else every layer. Returns {data, width, height,
  // bounds} with bounds {x, y, width, height} in the same coordinates.
  compositeLayers(layers, { region } = {}) {
    return this.#composite(layers, region, []);
  }

  // compositeLayers, with names for the layers in errors.
  #composite(layers, region, names) {
    if (!Array.isArray(layers)) throw new TypeError(`compositeLayers: the layers must be an Array, not ${describe(layers)}`);
    const placed = layers.map((layer, i) => {
      const what = names[i] ?? `compositeLayers: layer ${i} (of ${layers.length}, bottom first)`;
      if (layer === null || typeof layer !== 'object') throw new TypeError(`${what} must be {pixels, x, y, mode, opacity}, not ${describe(layer)}`);
      const raw = isBytes(layer.pixels);
      const { data, width, height } = pictureOf(what, layer.pixels, raw ? layer.width : (layer.width ?? layer.pixels?.width), raw ? layer.height : (layer.height ?? layer.pixels?.height));
      let mode;
      try {
        mode = modeValue(layer.mode ?? 0);
      } catch (e) {
        e.message = `${what}: ${e.message}`;
        throw e;
      }
      return { data, width, height, x: integerOf(what, 'x', layer.x, 0), y: integerOf(what, 'y', layer.y, 0), mode, opacity: opacityOf(what, layer.opacity) };
    });
    if (region === undefined) region = union(placed);
    if (region === null || typeof region !== 'object') throw new TypeError(`compositeLayers: the region must be {x, y, width, height}, not ${describe(region)}`);
    checkSize('compositeLayers: the region', region.width, region.height);
    region = { x: integerOf('compositeLayers: the region', 'x', region.x, 0), y: integerOf('compositeLayers: the region', 'y', region.y, 0), width: region.width, height: region.height };
    // What the call takes of the module's memory at most: every layer's part
    // in the region, the canvas and the flip's scratch copy.
    let bytes = 2 * region.width * region.height * 4;
    for (const l of placed) {
      const w = Math.max(0, Math.min(l.x + l.width, region.x + region.width) - Math.max(l.x, region.x));
      const h = Math.max(0, Math.min(l.y + l.height, region.y + region.height) - Math.max(l.y, region.y));
      bytes += w * h * 4;
    }
    if (bytes > MODULE_MEMORY_LIMIT)
      throw new RangeError(`compositeLayers: the layers and the ${region.width} x ${region.height} canvas need ${bytes} bytes of module memory, more than the ${MODULE_MEMORY_LIMIT} a wasm32 module can address`);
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
    const { data, width, height } = pictureOf('flipVertically: the picture', picture);
    const h = this.host;
    const count = width * height;
    const at = allocateOrThrow(h, count * 4 + 8);
    try {
      h.bytes.set(data, at);
      h.dv.setInt32(at + count * 4, width, true);
      h.dv.setInt32(at + count * 4 + 4, height, true);
      h.call(this.entries.PixelBufferUtils_FlipVertically, at, count, at + count * 4);
      data.set(h.bytes.subarray(at, at + count * 4));
      return picture;
    } finally {
      h.free(at);
    }
  }

  // Multiplies every pixel's alpha by opacity (from 0 to 1) in place with
  // ScaleAlpha (the library's truncation: 0.5 turns 255 into 127); returns
  // the pixels (RGBA bytes, or a picture holding them).
  scaleAlpha(pixels, opacity) {
    const data = isBytes(pixels) ? pixels : pixels?.data;
    if (!isBytes(data)) throw new TypeError(`scaleAlpha: the pixels must be a Uint8ClampedArray or a Uint8Array of RGBA bytes, or a picture holding them, not ${describe(pixels)}`);
    if (data.length % 4 !== 0) throw new RangeError(`scaleAlpha: ${data.length} bytes are not a whole number of RGBA pixels`);
    if (data.length / 4 > MAX_CANVAS_PIXELS) throw new RangeError(`scaleAlpha: ${data.length / 4} pixels are more than the ${MAX_CANVAS_PIXELS} the library can take at once`);
    if (opacity === undefined) throw new TypeError('scaleAlpha: the opacity is missing');
    opacityOf('scaleAlpha', opacity);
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

  // The bytes of module memory the instance holds now. It grows with the
  // largest call and never shrinks: let the instance go (and load a new
  // one) to give the memory back.
  get memoryBytes() {
    return this.instance.exports.memory.buffer.byteLength;
  }
}
