// A layered document held in memory: an OpenRaster file (.ora) or a
// Photoshop document (PSD or PSB, known by its content, not its name),
// listed as a tree of groups and layers that a caller may change
// (visibility, mode, opacity, order), and flattened with the blend library
// by the layerblend tool's rules, so that the picture is the tool's for the
// document saved with the same settings.
import { DocumentError, ErrorKind, inputError } from './core/errors.js';
import { checkPictureSize, limitsOf } from './core/limits.js';
import { flattenStack, masked, visibleLayerCount } from './flatten/flatten.js';
import { applyMask, clearHiddenColour } from './flatten/pixel_rules.js';
import { clipBase, prepareStack, withFeatures } from './flatten/prepare.js';
import { NodeKind, newNode } from './openraster/stack_xml.js';
import { openOra } from './openraster/source.js';
import { writeOra } from './openraster/write.js';
import { encodePng } from './png/encode.js';
import { OP_NAMES, modeValue } from '../modes.js';
import { blendKeyName, blendKeyOfMode } from './psd/blend_keys.js';
import { isPsd } from './psd/document.js';
import { openPsd } from './psd/source.js';

export const Format = Object.freeze({ OpenRaster: 'OpenRaster', Photoshop: 'Photoshop' });

export class LayeredDocument {
  // stored: {present, decode(limits)}, the picture the file stores besides
  // its layers; header: a Photoshop document's header.
  constructor(format, name, stack, layers, limits, { stored = { present: false }, header = null } = {}) {
    this.format = format;
    this.name = name;
    this.stack = stack; // {width, height, where, root}; root.children bottom first
    this.layers = layers;
    this.limits = limits;
    this.stored = stored;
    this.header = header;
    this.cache = new Map(); // decoded pixels and masks by layer source
    this.nodes = [];
    this.number(stack.root);
    // Every layer's size from its header, before anything is decoded; a
    // size the limits refuse is an error now, as it would be when
    // flattening.
    for (const node of this.nodes) {
      if (node.isGroup || node.width !== undefined) continue;
      const size = node.kind === NodeKind.Invert || node.kind === NodeKind.Adjustment ? { width: 0, height: 0 } : layers.size(node);
      if (size.width !== 0 && size.height !== 0) checkPictureSize(layers.describe(node), size.width, size.height, limits);
      node.width = size.width;
      node.height = size.height;
    }
  }

  // Whether the flatten draws it: RGB and Grayscale at 8 or 16 bits (a
  // Photoshop document of another colour mode or depth is listed only).
  get drawable() {
    return this.header === null || this.header.drawable;
  }

  // "RGB", "Grayscale", "CMYK"...; and the bits per channel.
  get colourMode() {
    return this.header?.modeName ?? 'RGB';
  }

  get depth() {
    return this.header?.depth ?? 8;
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
  // rows from the top, no mask, no opacity), decoded once, with the zero
  // word where alpha is 0 (colour there means nothing, and the library
  // must not see it).
  pixels(node) {
    return this.cached(`pixels ${this.keyOf(node)}`, () => {
      const p = node.picture ? { ...node.picture, data: new Uint8ClampedArray(node.picture.data) } : this.layers.decode(node, this.limits);
      clearHiddenColour(p);
      return p;
    });
  }

  // A node's mask values, decoded once.
  mask(node) {
    return this.cached(`mask ${this.keyOf(node)}`, () => this.layers.mask(node, this.limits));
  }

  // A layer's pixels as it draws them by itself: its mask applied, no
  // colour under alpha 0 (a new picture).
  layerPicture(node) {
    const p = this.pixels(node);
    const out = { width: p.width, height: p.height, data: new Uint8ClampedArray(p.data) };
    if (masked(node)) applyMask(out, node.x, node.y, this.mask(node));
    clearHiddenColour(out);
    return out;
  }

  keyOf(node) {
    return node.psd ? `record ${node.psd.record}` : node.src;
  }

  cached(key, make) {
    let v = this.cache.get(key);
    if (v === undefined) {
      v = make();
      this.cache.set(key, v);
    }
    return v;
  }

  // Forgets decoded pixels, to be decoded again when needed.
  forget() {
    this.cache.clear();
  }

  get decodedBytes() {
    let n = 0;
    for (const p of this.cache.values()) n += p.data?.length ?? p.values?.length ?? 0;
    return n;
  }

  // The stack that flatten composites, and the warnings of what it draws
  // otherwise than the file means (options: unknownOpAsNormal,
  // ignoreUnsupported). `mode`, if given, {id, mode}: the stack as it would
  // be with that node in that mode, leaving the document as it is.
  flattenStack(options = {}, mode = null) {
    if (!this.drawable)
      inputError(this.name, `${this.header.describe} is not supported: flatten draws RGB and Grayscale at 8 or 16 bits per channel (info lists the layers)`);
    let stack = this.stack;
    if (mode !== null) {
      const clone = (node) => {
        const copy = { ...node, psd: node.psd && { ...node.psd }, children: node.children.map(clone) };
        if (node.id === mode.id) setModeOf(copy, mode.mode, this.format);
        return copy;
      };
      stack = { ...stack, root: clone(stack.root) };
    }
    const storedHint = this.stored.present ? '; merged writes the picture stored in the file' : '';
    return prepareStack(stack, { ...options, where: this.name, storedHint });
  }

  // The nodes with their features as they are now (their record's own and
  // those of their place and mode), for listing.
  get tree() {
    return withFeatures(this.stack.root);
  }

  // The number of visible layers flatten decodes.
  visibleLayers(options = {}) {
    return visibleLayerCount(this.flattenStack(options).stack.root);
  }

  // {image, warnings}: the document flattened into one picture of the
  // image's size with lb (the blend library from load()). options:
  // unknownOpAsNormal, ignoreUnsupported; merged, the picture the file
  // stores instead (a Photoshop document without layer records always);
  // step, an async function awaited between layers (to yield, or to stop
  // by throwing); onLayer(node) after each layer is decoded.
  async flatten(lb, options = {}) {
    const warnings = [];
    if (!this.drawable) this.flattenStack(options); // refuses it
    if (this.header?.depth === 16) warnings.push(`warning: ${this.name}: 16-bit channels converted to 8 bits as round(v x 255 / 65535)`);
    if (options.merged || this.records === 0) {
      return { image: this.stored.decode ? this.stored.decode(this.limits) : inputError(this.name, 'the file stores no picture of its own'), warnings };
    }
    const prepared = this.flattenStack(options);
    const layers = {
      size: (n) => ({ width: n.width, height: n.height }),
      decode: (n) => this.pixels(n),
      mask: (n) => this.mask(n),
      describe: (n) => this.describe(n),
      // Pixels already held (decoded, or set by the user) are not checked again.
      check: (n, limits) => this.cache.has(`pixels ${this.keyOf(n)}`) || n.picture || this.layers.check?.(n, limits),
      checkMask: (n, limits) => this.cache.has(`mask ${this.keyOf(n)}`) || this.layers.checkMask?.(n, limits),
    };
    const image = await flattenStack(prepared.stack, layers, lb, { limits: this.limits, step: options.step, onLayer: options.onLayer });
    return { image, warnings: [...warnings, ...prepared.warnings] };
  }

  describe(node) {
    return node.picture ? `${this.name}:${node.src}` : this.layers.describe(node);
  }

  // --- changes, as a viewer makes them ------------------------------------

  setVisible(id, visible) {
    if (typeof visible !== 'boolean') throw new TypeError(`setVisible: ${visible} is not true or false`);
    this.node(id).visible = visible;
  }

  // A BlendMode value or name (modeValue), or for a group of a Photoshop
  // document PASS_THROUGH.
  setMode(id, mode) {
    setModeOf(this.node(id), mode, this.format);
  }

  setOpacity(id, opacity) {
    if (typeof opacity !== 'number') throw new TypeError(`setOpacity: opacity must be a number from 0 to 1, not ${typeof opacity}`);
    if (!(opacity >= 0 && opacity <= 1)) throw new RangeError(`setOpacity: opacity ${opacity} is not a number from 0 to 1`);
    this.node(id).opacity = opacity;
  }

  setPosition(id, x, y) {
    const node = this.node(id);
    if (node.isGroup && this.format === Format.Photoshop) throw new RangeError('setPosition: a Photoshop group has no position of its own');
    for (const v of [x, y])
      if (!Number.isSafeInteger(v) || Math.abs(v) > 2 ** 30) throw new RangeError(`setPosition: ${v} is not a whole number within +-2^30`);
    node.x = x;
    node.y = y;
  }

  // Moves a node above or below another (in the other's group), or into a
  // group as its topmost member.
  move(id, targetId, where) {
    const node = this.node(id);
    const target = this.node(targetId);
    if (!['above', 'below', 'into'].includes(where)) throw new RangeError(`move: '${where}' is not above, below or into`);
    if (where === 'into' && !target.isGroup) throw new RangeError(`move: node ${targetId} is not a group`);
    for (let g = where === 'into' ? target : this.parentOf(target); g; g = this.parentOf(g))
      if (g === node) throw new RangeError('move: a group cannot go inside itself');
    if (node === target) return;
    const from = this.parentOf(node);
    from.children.splice(from.children.indexOf(node), 1);
    if (where === 'into') {
      target.children.push(node);
    } else {
      const into = this.parentOf(target);
      const at = into.children.indexOf(target);
      into.children.splice(where === 'above' ? at + 1 : at, 0, node);
    }
  }

  // Adds a picture ({width, height, data}) as the topmost layer, at (x, y).
  addPicture(picture, name, x = 0, y = 0) {
    const node = newNode(false);
    node.name = name;
    node.src = `${name} (added)`;
    node.picture = picture;
    node.width = picture.width;
    node.height = picture.height;
    node.x = x;
    node.y = y;
    node.label = `layer '${name}' (added)`;
    if (this.format === Format.Photoshop) node.op = blendKeyName('norm');
    this.stack.root.children.push(node);
    this.number(this.stack.root);
    return node.id;
  }

  // The document as an OpenRaster file (bytes) that `layerblend flatten`
  // flattens to the picture flatten gives here with the same options: the
  // stack to flatten, hidden layers kept hidden, each layer's pixels as a
  // PNG (an OpenRaster layer's own file; a Photoshop layer with its mask
  // applied) and its fill folded into its opacity. What OpenRaster cannot
  // hold, when it is drawn (a clipping group, a mask on a group, a
  // pass-through group below full opacity or with a mask, an Invert
  // layer), refuses the export, naming the node.
  async exportOra(options = {}) {
    const { stack } = this.flattenStack(options);
    const refuse = (node, what) => inputError(this.name, `cannot be written as OpenRaster: ${node.label} is ${what}, which OpenRaster cannot hold; export the picture as PNG instead`);
    const plain = (group, shown) => {
      const out = [];
      // Drawn: shown, visible, and when clipped, its base visible too.
      const drawnAt = (i) => {
        const node = group.children[i];
        if (!shown || !node.visible) return false;
        const b = node.clipped ? clipBase(group.children, i) : -1;
        return b < 0 || group.children[b].visible;
      };
      group.children.forEach((node, i) => {
        const drawn = drawnAt(i);
        if (node.kind === NodeKind.Invert) {
          if (drawn) refuse(node, 'an Invert layer');
          return;
        }
        if (drawn && node.clipped) refuse(node, 'clipped to the layer below it');
        if (!node.isGroup) {
          // A layer without pixels draws nothing, and has no PNG.
          if (node.width > 0 && node.height > 0) out.push({ ...node, clipped: false, visible: drawn });
          return;
        }
        const children = plain(node, drawn);
        if (drawn && masked(node)) refuse(node, node.passThrough ? 'a pass-through group with a mask' : 'a group with a mask');
        if (node.passThrough && drawn && node.opacity !== 1) refuse(node, 'a pass-through group below full opacity');
        // A pass-through group at full opacity: its members join its parent.
        if (node.passThrough) for (const c of children) out.push({ ...c, visible: c.visible && drawn });
        else out.push({ ...node, children, visible: drawn });
      });
      return out;
    };
    const root = { ...stack.root, children: plain(stack.root, true) };
    return writeOra({ ...stack, root }, async (node) => (!node.picture && !masked(node) && this.layers.png?.(node)) || encodePng(this.layerPicture(node)));
  }
}

// The mode of a Photoshop group whose layers composite straight into its
// parent.
export const PASS_THROUGH = 'Pass Through';

function setModeOf(node, mode, format) {
  if (mode === PASS_THROUGH) {
    if (!node.isGroup || format !== Format.Photoshop) throw new RangeError('setMode: only a group of a Photoshop document passes through');
    node.passThrough = true;
    node.mode = 0;
    node.op = PASS_THROUGH;
  } else {
    const value = modeValue(mode);
    node.mode = value >= 0 && value <= 18 ? value : 0;
    node.op = format === Format.Photoshop ? blendKeyName(blendKeyOfMode(node.mode)) : OP_NAMES[node.mode];
    node.passThrough = false;
  }
  node.opKnown = true;
  node.opError = '';
}

// A document of one picture ({width, height, data}), the image its size;
// more pictures can be added as layers.
export function pictureDocument(picture, name) {
  const stack = { width: picture.width, height: picture.height, where: name, root: newNode(true) };
  const doc = new LayeredDocument(Format.OpenRaster, name, stack, { size: () => ({ width: 0, height: 0 }), decode: () => null, describe: (n) => n.src }, limitsOf());
  doc.addPicture(picture, name);
  return doc;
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
    const { stack, layers, stored, psd } = openPsd(bytes, name, limits);
    const doc = new LayeredDocument(Format.Photoshop, name, stack, layers, limits, { stored, header: psd.header });
    doc.records = psd.records.length;
    return doc;
  }
  const { stack, layers, stored } = openOra(bytes, name, limits);
  return new LayeredDocument(Format.OpenRaster, name, stack, layers, limits, { stored });
}
