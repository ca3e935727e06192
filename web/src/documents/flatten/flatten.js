// Flattens a layer stack into one picture of the image's size with the
// blend library, exactly as the layerblend tool flattens it.
//
// Every visible layer's size is read first, from its header alone, and a
// stack the limits refuse is refused before anything is decoded. Then each
// stack (the image, and every group) is composited bottom up in batches of
// consecutive layers holding at most four times the image's pixels: a batch
// is decoded and composited onto the canvas so far with CompositeLayers,
// each layer's opacity applied with ScaleAlpha on its own copy; the canvas
// so far enters each call as its bottom layer with Multiply, which over the
// call's empty canvas copies every pixel word unchanged, so the bytes are
// those of one call over the whole stack. A group is flattened onto a
// canvas of its own that covers its visible contents within the image, and
// then takes part as one layer with the group's mode and opacity. Layers
// are cut to the image; hidden layers and groups are skipped. A failure is
// the one the first failing layer in stack order gives.
import { inputError } from '../core/errors.js';
import { checkPictureSize } from '../core/limits.js';

const BATCH_IMAGES = 4;
const CANVAS_SO_FAR_MODE = 1; // Multiply: any mode but Normal copies the word onto an empty pixel

const box = (left, top, right, bottom) => ({ left, top, right, bottom });
const boxEmpty = (b) => b.right <= b.left || b.bottom <= b.top;
const boxPixels = (b) => (boxEmpty(b) ? 0 : (b.right - b.left) * (b.bottom - b.top));
const inFlight = (part) => (part.isGroup ? boxPixels(part.shown) : part.size.width * part.size.height);

// The visible layers of a stack, those in visible groups included.
export function visibleLayerCount(group) {
  let n = 0;
  for (const node of group.children) if (node.visible) n += node.isGroup ? visibleLayerCount(node) : 1;
  return n;
}

class Flattener {
  // layers: {size(node) -> {width, height}, decode(node, limits) ->
  // picture, describe(node) -> text}. lb: the blend library (load()).
  // step: awaited before each decode and composite (a worker yields and
  // checks for cancellation there); onLayer(node): after each decode.
  constructor(stack, layers, lb, { limits, step, onLayer }) {
    this.stack = stack;
    this.layers = layers;
    this.lb = lb;
    this.limits = limits;
    this.step = step ?? (async () => {});
    this.onLayer = onLayer ?? (() => {});
    this.peak = 0;
  }

  async run() {
    const { width, height } = this.stack;
    checkPictureSize(`${this.stack.where}: image size`, width, height, this.limits);
    const image = { node: null, isGroup: true, x: 0, y: 0, children: [], batchEnds: [] };
    this.members(this.stack.root, 0, 0, image);
    const all = [];
    this.collect(image, all);
    for (const part of all) {
      part.size = this.layers.size(part.node);
      checkPictureSize(this.layers.describe(part.node), part.size.width, part.size.height, this.limits);
    }
    this.shown(image);
    image.shown = box(0, 0, width, height);
    this.batches(image, 0, BATCH_IMAGES * width * height);
    const canvas = await this.flatten(image);
    // Nothing shows: the image is all empty pixels.
    return canvas ?? { width, height, data: new Uint8ClampedArray(width * height * 4) };
  }

  members(group, dx, dy, into) {
    for (const node of group.children) {
      if (!node.visible) continue;
      const part = { node, isGroup: node.isGroup, x: dx + node.x, y: dy + node.y, children: [], batchEnds: [] };
      if (node.isGroup) this.members(node, part.x, part.y, part);
      into.children.push(part);
    }
  }

  collect(group, into) {
    for (const part of group.children) {
      if (part.isGroup) this.collect(part, into);
      else into.push(part);
    }
  }

  // A layer shows its part inside the image; a group, the union of what its
  // members show (nothing, when none of them shows anything).
  shown(group) {
    const { width, height } = this.stack;
    let all = box(width, height, 0, 0);
    for (const part of group.children) {
      if (part.isGroup) this.shown(part);
      else
        part.shown = box(Math.max(part.x, 0), Math.max(part.y, 0), Math.min(part.x + part.size.width, width), Math.min(part.y + part.size.height, height));
      if (boxEmpty(part.shown)) continue;
      all = box(Math.min(all.left, part.shown.left), Math.min(all.top, part.shown.top), Math.max(all.right, part.shown.right), Math.max(all.bottom, part.shown.bottom));
    }
    group.shown = boxEmpty(all) ? box(0, 0, 0, 0) : all;
  }

  // `below`: the pixels in flight outside this stack while it is built.
  batches(group, below, batchPixels) {
    const canvas = boxPixels(group.shown);
    const room = this.limits.pixelsInFlight - below - canvas;
    let held = 0;
    group.children.forEach((part, i) => {
      const n = inFlight(part);
      if (held > 0 && (held + n > batchPixels || held + n > room)) {
        group.batchEnds.push(i);
        held = 0;
      }
      held += n;
    });
    group.batchEnds.push(group.children.length);
    // A batch's groups are flattened one after another before its layers
    // are decoded, each while the groups before it are held.
    let begin = 0;
    for (const end of group.batchEnds) {
      let groups = 0;
      let all = 0;
      for (let i = begin; i < end; ++i) {
        const part = group.children[i];
        const n = inFlight(part);
        if (part.isGroup) {
          this.batches(part, below + canvas + groups, batchPixels);
          groups += n;
        } else if (n > room) {
          inputError(
            this.layers.describe(part.node),
            `needs ${below + canvas + n} pixels in flight at once with the canvases it is composited onto, above the limit of ${this.limits.pixelsInFlight} (4 x maxPixels)`,
          );
        }
        all += n;
      }
      this.peak = Math.max(this.peak, below + canvas + all);
      begin = end;
    }
  }

  // The stack's canvas, or null when nothing of it shows (its layers are
  // still decoded: a damaged one is an error wherever it lies).
  async flatten(group) {
    const s = group.shown;
    const region = { x: s.left, y: s.top, width: s.right - s.left, height: s.bottom - s.top };
    let canvas = null;
    let begin = 0;
    for (const end of group.batchEnds) {
      const placed = [];
      for (let i = begin; i < end; ++i) {
        const part = group.children[i];
        const picture = part.isGroup ? await this.flatten(part) : await this.decode(part);
        if (picture === null) continue;
        // A layer at its own corner (the library cuts it to the region, which
        // lies inside the image), a group's canvas at the corner of what
        // shows of it.
        const [x, y] = part.isGroup ? [part.shown.left, part.shown.top] : [part.x, part.y];
        placed.push({ pixels: picture, x, y, mode: part.node.mode, opacity: part.node.opacity });
      }
      if (placed.length > 0) {
        await this.step();
        const below = canvas === null ? [] : [{ pixels: canvas, x: region.x, y: region.y, mode: CANVAS_SO_FAR_MODE }];
        canvas = this.lb.compositeLayers([...below, ...placed], { region });
      }
      begin = end;
    }
    return canvas;
  }

  // A layer's pixels, or null when nothing of it shows.
  async decode(part) {
    await this.step();
    const node = part.node;
    const picture = this.layers.decode(node, this.limits);
    if (picture.width !== part.size.width || picture.height !== part.size.height)
      inputError(
        this.layers.describe(node),
        `decoded size ${picture.width}x${picture.height} differs from the stated ${part.size.width}x${part.size.height}`,
      );
    this.onLayer(node);
    return boxEmpty(part.shown) ? null : picture;
  }
}

// The picture {width, height, data} of `stack` ({width, height, where,
// root}) with the pixels `layers` give.
export function flattenStack(stack, layers, lb, options) {
  return new Flattener(stack, layers, lb, options).run();
}
