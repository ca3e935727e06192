// One open document, in a worker of its own: the blend library's module
// instance, the document, its decoded layers and its picture all live here,
// so the page never waits for a decode or a composite, and closing the
// document (ending the worker) gives all of its memory back.
//
// Requests come as {id, type, ...} and are answered {id, ok, result} or
// {id, ok: false, error}; progress comes unasked as {type: 'progress'}.
// Changes (visibility, mode, opacity, position, order) apply at once and
// start a new picture; a picture being made when a change comes is dropped
// at its next step and begun again, so the picture follows the controls.
import { load } from '../src/layerblend.js';
import {
  DocumentError,
  ErrorKind,
  decodePng,
  encodePng,
  isPng,
  openDocument,
  pictureDocument,
  previewFlatten,
  previewScale,
} from '../src/documents/index.js';
import { builtInBackdrop, builtInSource } from './builtin.js';

let lb = null;
let doc = null;
let options = {};
let canvas = null; // the page's canvas, handed over (OffscreenCanvas), or null
let picture = null; // the current flattened picture
let warnings = [];
let previews = new Map();

const post = (message, transfer = []) => self.postMessage(message, transfer);

// --- steps: yielding, progress, stopping --------------------------------

class Stop extends Error {}
let cancelRequested = false;
let restartRequested = false;

const channel = new MessageChannel();
const waiting = [];
channel.port1.onmessage = () => waiting.shift()?.();
// Lets the messages that came in the meantime run (changes, a cancel).
const yieldNow = () =>
  new Promise((resolve) => {
    waiting.push(resolve);
    channel.port2.postMessage(null);
  });

// A step of a long task: reports progress, yields, and stops the task
// when it was cancelled, or (when `restartable`) when a change came.
function stepper(phase, total, restartable) {
  let done = 0;
  const started = performance.now();
  return {
    async step() {
      post({ type: 'progress', phase, done, total, ms: performance.now() - started });
      await yieldNow();
      if (cancelRequested) throw new DocumentError(ErrorKind.Cancelled, 'cancelled');
      if (restartable && restartRequested) throw new Stop();
    },
    layer() {
      ++done;
    },
  };
}

// --- the picture ---------------------------------------------------------

let rendering = null; // the promise of the render loop, while it runs
let generation = 0;

function requestRender() {
  ++generation;
  if (rendering) {
    restartRequested = true;
    return rendering;
  }
  rendering = renderLoop().finally(() => {
    rendering = null;
  });
  return rendering;
}

async function renderLoop() {
  for (;;) {
    restartRequested = false;
    cancelRequested = false;
    const made = generation;
    const started = performance.now();
    try {
      const s = stepper('composite', doc.visibleLayers(options), true);
      const result = await doc.flatten(lb, { ...options, step: s.step, onLayer: s.layer });
      picture = result.image;
      warnings = result.warnings;
    } catch (e) {
      if (e instanceof Stop) continue;
      post({ type: 'rendered', generation: made, error: errorOf(e) });
      return;
    }
    const ms = performance.now() - started;
    show(picture);
    post({ type: 'rendered', generation: made, ms, width: picture.width, height: picture.height, warnings, memory: memory() });
    if (generation === made) return;
  }
}

function show(p) {
  if (canvas) {
    canvas.width = p.width;
    canvas.height = p.height;
    canvas.getContext('2d').putImageData(new ImageData(p.data, p.width, p.height), 0, 0);
  } else {
    // No canvas of our own: the page draws a copy.
    const copy = new Uint8ClampedArray(p.data);
    post({ type: 'frame', width: p.width, height: p.height, data: copy }, [copy.buffer]);
  }
}

function memory() {
  return { module: lb.memoryBytes, decoded: doc.decodedBytes };
}

// --- the tree as the page sees it -------------------------------------------

function treeOf(node) {
  return {
    id: node.id,
    name: node.name,
    isGroup: node.isGroup,
    kind: node.kind,
    visible: node.visible,
    mode: node.mode,
    passThrough: node.passThrough,
    clipped: node.clipped,
    opacity: node.opacity,
    fill: node.fill,
    masked: !!node.mask?.enabled,
    op: node.op,
    opKnown: node.opKnown,
    features: node.features.map((f) => f.name),
    source: node.src,
    x: node.x,
    y: node.y,
    width: node.width ?? 0,
    height: node.height ?? 0,
    children: node.children.map(treeOf),
  };
}

const info = () => ({
  format: doc.format,
  name: doc.name,
  width: doc.width,
  height: doc.height,
  colourMode: doc.colourMode,
  depth: doc.depth,
  stored: doc.stored.present,
  tree: treeOf(doc.tree),
});

function errorOf(e) {
  if (e instanceof DocumentError) return { kind: e.kind, message: e.message };
  if (e?.typeName) return { kind: ErrorKind.Library, message: `${e.typeName}: ${e.message}` };
  if (e instanceof RangeError || e instanceof TypeError) return { kind: ErrorKind.Argument, message: e.message };
  return { kind: 'Internal', message: String(e?.message ?? e) };
}

// --- pictures from files ----------------------------------------------------

// A picture file: PNG exactly; any other format the browser decodes
// (JPEG, WebP: opaque formats lose nothing through the browser's canvas).
async function pictureOf(bytes, name) {
  if (isPng(bytes)) return decodePng(bytes, name, doc?.limits);
  let bitmap;
  try {
    bitmap = await createImageBitmap(new Blob([bytes]), { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
  } catch {
    throw new DocumentError(ErrorKind.BadInput, `${name}: neither a layered document (.ora, .psd, .psb) nor a picture this browser can decode`);
  }
  const c = new OffscreenCanvas(bitmap.width, bitmap.height);
  const ctx = c.getContext('2d');
  ctx.drawImage(bitmap, 0, 0);
  const image = ctx.getImageData(0, 0, bitmap.width, bitmap.height);
  return { width: image.width, height: image.height, data: image.data };
}

const optionsOf = (settings) => ({ ignoreUnsupported: !!settings?.ignoreUnsupported, unknownOpAsNormal: !!settings?.unknownOpAsNormal, merged: !!settings?.merged });

const isDocument = (b) => (b[0] === 0x38 && b[1] === 0x42 && b[2] === 0x50 && b[3] === 0x53) || (b[0] === 0x50 && b[1] === 0x4b);

// --- requests ---------------------------------------------------------------

// Decodes every visible layer once, with progress, so that the first
// picture's progress counts decoding and compositing alike.
async function decodeAll() {
  const { stack } = doc.flattenStack(options);
  const layers = [];
  const walk = (g) => g.children.forEach((n) => (n.visible ? (n.isGroup ? walk(n) : layers.push(n)) : null));
  walk(stack.root);
  const s = stepper('decode', layers.length, false);
  for (const n of layers) {
    await s.step();
    if (n.width > 0 && n.height > 0) doc.pixels(n);
    if (n.mask?.enabled) doc.mask(n);
    s.layer();
  }
}

const handlers = {
  async open({ module, bytes, name, settings, offscreen }) {
    options = optionsOf(settings);
    canvas = offscreen ?? null;
    lb = await load(module);
    const b = new Uint8Array(bytes);
    if (name === null) {
      doc = pictureDocument(builtInBackdrop(), 'backdrop');
      doc.setMode(doc.addPicture(builtInSource(), 'source', 64, 32), 'Multiply');
    } else if (isDocument(b)) {
      doc = openDocument(b, name, settings?.maxPixels ? { maxPixels: settings.maxPixels } : {});
    } else {
      doc = pictureDocument(await pictureOf(b, name), name);
    }
    post({ type: 'opened', info: info() });
    // A document the rules refuse (a feature that cannot be drawn, an
    // unknown mode) stays open, listed, with the refusal in place of its
    // picture, until a change or a setting lets it be drawn.
    let drawable = true;
    try {
      doc.flattenStack(options);
    } catch (e) {
      if (!(e instanceof DocumentError)) throw e;
      drawable = false;
    }
    if (drawable) await decodeAll();
    await requestRender();
    return info();
  },

  async change({ change }) {
    const { id } = change;
    if ('visible' in change) doc.setVisible(id, change.visible);
    if ('mode' in change) doc.setMode(id, change.mode);
    if ('opacity' in change) doc.setOpacity(id, change.opacity);
    if ('x' in change) doc.setPosition(id, change.x, change.y);
    if ('move' in change) doc.move(id, change.move.target, change.move.where);
    requestRender();
    return info();
  },

  async addLayer({ bytes, name }) {
    const id = doc.addPicture(await pictureOf(new Uint8Array(bytes), name), name);
    requestRender();
    return { id, info: info() };
  },

  async settings({ settings }) {
    options = optionsOf(settings);
    requestRender();
    return info();
  },

  // The picture of the current settings, once it is made.
  async picture() {
    while (rendering) await rendering;
    if (!picture) throw new DocumentError(ErrorKind.Argument, 'no picture');
    return { width: picture.width, height: picture.height, data: new Uint8ClampedArray(picture.data), warnings };
  },

  // The nineteen modes for one node, as small previews.
  async sheet({ node: id, size }) {
    while (rendering) await rendering;
    const k = previewScale(doc.width, doc.height, size);
    doc.node(id);
    const tiles = [];
    const s = stepper('sheet', 19, false);
    for (let mode = 0; mode < 19; ++mode) {
      await s.step();
      const { stack } = doc.flattenStack(options, { id, mode });
      tiles.push(await previewFlatten(stack, (n) => doc.pixels(n), (n) => doc.mask(n), lb, k, doc.limits, previews));
      s.layer();
    }
    return tiles;
  },

  async exportPng() {
    while (rendering) await rendering;
    return encodePng(picture);
  },

  async exportOra() {
    return doc.exportOra(options);
  },

  async memory() {
    return memory();
  },

  async cancel() {
    cancelRequested = true;
  },
};

self.onmessage = async ({ data }) => {
  const { id, type } = data;
  try {
    const result = await handlers[type](data);
    const transfer = [result, ...(Array.isArray(result) ? result : [])]
      .map((r) => (r instanceof Uint8Array ? r.buffer : r?.data?.buffer))
      .filter(Boolean);
    post({ id, ok: true, result }, transfer);
  } catch (e) {
    post({ id, ok: false, error: errorOf(e) });
  }
};
