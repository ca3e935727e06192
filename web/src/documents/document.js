// A layered document held in memory: an OpenRaster file (.ora) or a
// Photoshop document (PSD or PSB, known by its content, not its name),
// listed as a tree of groups and layers that a caller may change
// (visibility, mode, opacity, order), and flattened with the blend library
// by the layerblend tool's rules, so that the picture is the tool's for the
// document saved with the same settings.
import { DocumentError, ErrorKind } from './core/errors.js';
import { checkPictureSize, limitsOf } from './core/limits.js';
import { flattenStack, visibleLayerCount } from './flatten/flatten.js';
import { flattenRules } from './flatten/rules.js';
import { openOra } from './openraster/source.js';
import { isPsd } from './psd/document.js';
import { openPsd } from './psd/source.js';

export const Format = Object.freeze({ OpenRaster: 'OpenRaster', Photoshop: 'Photoshop' });

export class LayeredDocument {
  constructor(format, name, stack, layers, limits) {
    this.format = format;
    this.name = name;
    this.stack = stack; // {width, height, where, root}; root.children bottom first
    this.layers = layers;
    this.limits = limits;
    this.cache = new Map(); // decoded pixels by layer source
    this.nodes = [];
    this.number(stack.root);
    // Every layer's size from its header, before anything is decoded; a
    // size the limits refuse is an error now, as it would be when
    // flattening.
    for (const node of this.nodes) {
      if (node.isGroup) continue;
      const size = layers.size(node);
      if (size.width !== 0 && size.height !== 0) checkPictureSize(layers.describe(node), size.width, size.height, limits);
      node.width = size.width;
      node.height = size.height;
    }
  }

  get width() {
    return this.stack.width;
  }

  get height() {
    return this.stack.height;
  }

  // Numbers the nodes as they are listed: each node before its contents,
  // the topmost first.
  number(group) {
    for (let i = group.children.length - 1; i >= 0; --i) {
      const node = group.children[i];
      node.id ??= this.nodes.length;
      this.nodes[node.id] = node;
      if (node.isGroup) this.number(node);
    }
  }

  node(id) {
    const node = this.nodes[id];
    if (node === undefined) throw new DocumentError(ErrorKind.Argument, `${this.name}: there is no node ${id}`);
    return node;
  }

  // The group that holds a node.
  parentOf(node, group = this.stack.root) {
    for (const child of group.children) {
      if (child === node) return group;
      if (child.isGroup) {
        const found = this.parentOf(node, child);
        if (found) return found;
      }
    }
    return null;
  }

  // A layer's pixels as the document stores them ({width, height, data},
  // rows from the top, a Photoshop mask folded into alpha, no opacity),
  // decoded once.
  pixels(node) {
    if (node.picture) return node.picture;
    const key = node.psd ? `record ${node.psd.record}` : node.src;
    let picture = this.cache.get(key);
    if (picture === undefined) {
      picture = this.layers.decode(node, this.limits);
      this.cache.set(key, picture);
    }
    return picture;
  }

  // Forgets decoded pixels, to be decoded again when needed.
  forget() {
    this.cache.clear();
  }

  get decodedBytes() {
    let n = 0;
    for (const p of this.cache.values()) n += p.data.length;
    return n;
  }

  // The stack that flatten composites, and the warnings of what it leaves
  // out (options: unknownOpAsNormal, ignoreUnsupported).
  flattenStack(options = {}) {
    return flattenRules(this.stack, this.format, options);
  }

  // The number of visible layers flatten decodes.
  visibleLayers(options = {}) {
    return visibleLayerCount(this.flattenStack(options).stack.root);
  }

  // {image, warnings}: the document flattened into one picture of the
  // image's size with lb (the blend library from load()). options:
  // unknownOpAsNormal, ignoreUnsupported; step, an async function awaited
  // between layers (to yield, or to stop by throwing); onLayer(node) after
  // each layer is decoded.
  async flatten(lb, options = {}) {
    const { stack, warnings } = this.flattenStack(options);
    const layers = { size: (n) => ({ width: n.width, height: n.height }), decode: (n) => this.pixels(n), describe: (n) => this.describe(n) };
    const image = await flattenStack(stack, layers, lb, { limits: this.limits, step: options.step, onLayer: options.onLayer });
    return { image, warnings };
  }

  describe(node) {
    return node.picture ? `${this.name}:${node.src}` : this.layers.describe(node);
  }
}

// Opens a document from its bytes; `name` names it in errors. Its content
// decides the format: a Photoshop document starts with "8BPS"; anything
// else is read as an OpenRaster zip. options: maxPixels, the largest
// picture (a layer, a group, the image) to decode or create, default
// 8192 x 8192.
export function openDocument(bytes, name, options = {}) {
  if (!(bytes instanceof Uint8Array)) throw new TypeError('openDocument: the document must be a Uint8Array');
  if (typeof name !== 'string') throw new TypeError('openDocument: the name must be a string');
  const limits = limitsOf(options);
  if (isPsd(bytes)) {
    const { stack, layers } = openPsd(bytes, name, limits);
    return new LayeredDocument(Format.Photoshop, name, stack, layers, limits);
  }
  const { stack, layers } = openOra(bytes, name, limits);
  return new LayeredDocument(Format.OpenRaster, name, stack, layers, limits);
}
