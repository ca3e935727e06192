// Flattens a prepared layer stack (prepare.js) into one picture of the
// image's size with the blend library, exactly as the layerblend tool
// flattens it.
//
// Every visible layer's size is read first, from its header alone, and a
// stack the limits refuse is refused before anything is decoded. The stack
// is then planned: each part is a layer, a group (composited onto a canvas
// of its own, its mask applied, then laid on as one layer with its mode and
// opacity), a pass-through group (composited onto a copy of the canvas so
// far, the copy laid back with Normal at the group's opacity and mask; at
// full opacity without a mask its members simply join its parent), a
// clipping group (a base and the nodes clipped to it) or an Invert layer.
// Each stack is composited bottom up in batches holding at most four times
// the image's pixels: the canvas so far enters each CompositeLayers call as
// its bottom layer with Multiply, which over the call's empty canvas copies
// every pixel word unchanged, so the bytes are those of one call. Every
// picture handed to the library, after its mask and opacity, has the zero
// word wherever its alpha is 0. A failure is the one the first failing
// layer in stack order gives.
import { inputError } from '../core/errors.js';
import { checkPictureSize } from '../core/limits.js';
import { NodeKind } from '../openraster/stack_xml.js';
import { applyMask, clearHiddenColour, crop, emptyPicture, invertCanvas, opaqueCopy, takeAlphaOf } from './pixel_rules.js';

const BATCH_IMAGES = 4;
const MULTIPLY = 1; // any mode but Normal copies the word onto an empty pixel
const NORMAL = 0;

const Kind = Object.freeze({ Layer: 'Layer', Group: 'Group', PassThrough: 'PassThrough', Clip: 'Clip', Invert: 'Invert' });

const box = (left, top, right, bottom) => ({ left, top, right, bottom });
const NO_BOX = box(0, 0, 0, 0);
const boxEmpty = (b) => b.right <= b.left || b.bottom <= b.top;
const boxPixels = (b) => (boxEmpty(b) ? 0 : (b.right - b.left) * (b.bottom - b.top));
const intersect = (a, b) => {
  const c = box(Math.max(a.left, b.left), Math.max(a.top, b.top), Math.min(a.right, b.right), Math.min(a.bottom, b.bottom));
  return boxEmpty(c) ? NO_BOX : c;
};
const regionOf = (b) => ({ x: b.left, y: b.top, width: b.right - b.left, height: b.bottom - b.top });

const firstMember = (part) => (part.kind === Kind.Clip ? 1 : 0);
// Composited onto the canvas so far rather than made as a picture.
const worksOnCanvas = (part) => part.kind === Kind.PassThrough || part.kind === Kind.Invert;
// What it holds in flight once decoded or flattened.
const inFlight = (part) => (part.kind === Kind.Layer ? part.size.width * part.size.height : part.kind === Kind.Invert ? 0 : boxPixels(part.shown));
export const masked = (node) => node.mask !== null && node.mask !== undefined && node.mask.enabled;

// The visible layers of a stack, those in visible groups included (an
// Invert layer draws no pixels of its own).
export function visibleLayerCount(group) {
  let n = 0;
  for (const node of group.children) if (node.visible) n += node.isGroup ? visibleLayerCount(node) : node.kind === NodeKind.Invert ? 0 : 1;
  return n;
}

class Flattener {
  // layers: {size(node), decode(node, limits) (pixels with no colour under
  // alpha 0), mask(node, limits), describe(node)}; lb: the blend library
  // (load()); step: awaited before
  // each decode and composite (a worker yields and checks for cancellation
  // there); onLayer(node): after each decode.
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
    const image = this.newPart(null, Kind.Group, 0, 0);
    this.members(this.stack.root, 0, 0, image);
    const all = [];
    this.collect(image, all);
    for (const part of all) {
      part.size = this.layers.size(part.node);
      if (part.size.width === 0 && part.size.height === 0) continue; // a layer without pixels draws nothing
      checkPictureSize(this.layers.describe(part.node), part.size.width, part.size.height, this.limits);
    }
    this.check(image);
    const whole = box(0, 0, width, height);
    this.shown(image);
    image.shown = whole;
    this.cover(image, whole);
    this.batches(image, 0);
    const canvas = { value: null };
    await this.compose(image, canvas);
    // Nothing shows: the image is all empty pixels.
    return canvas.value ?? emptyPicture(width, height);
  }

  // --- the plan ----------------------------------------------------------

  newPart(node, kind, x, y) {
    return { node, kind, x, y, size: { width: 0, height: 0 }, shown: NO_BOX, coversCanvas: false, children: [], batchEnds: [] };
  }

  part(node, dx, dy) {
    const x = dx + node.x;
    const y = dy + node.y;
    if (node.kind === NodeKind.Invert) return this.newPart(node, Kind.Invert, x, y);
    if (!node.isGroup) return this.newPart(node, Kind.Layer, x, y);
    const part = this.newPart(node, node.passThrough ? Kind.PassThrough : Kind.Group, x, y);
    this.members(node, x, y, part);
    return part;
  }

  // The visible members of a group, each clipping group as one part, and a
  // pass-through group that changes nothing by itself (full opacity, no
  // mask) dissolved into its members.
  members(group, dx, dy, into) {
    let baseShown = false;
    for (const node of group.children) {
      if (node.clipped) {
        if (!baseShown || !node.visible) continue;
        let base = into.children.at(-1);
        if (base.kind !== Kind.Clip) {
          const clip = this.newPart(base.node, Kind.Clip, 0, 0);
          clip.children.push(base);
          into.children[into.children.length - 1] = clip;
          base = clip;
        }
        base.children.push(this.part(node, dx, dy));
        continue;
      }
      baseShown = node.visible;
      if (node.visible) into.children.push(this.part(node, dx, dy));
    }
    for (const part of into.children) if (part.kind === Kind.Clip) dissolve(part);
    dissolve(into);
  }

  // Every layer's and mask's data checked as far as it can be without
  // decoding, in stack order, before any is decoded (layers: check(node,
  // limits), checkMask(node, limits), where a source has them). The tool
  // opens every layer so before its first band: a document damaged in
  // several layers is refused here for the same fault as there.
  check(group) {
    for (const part of group.children) {
      if (part.kind === Kind.Layer) {
        if (part.size.width === 0 && part.size.height === 0) continue;
        this.layers.check?.(part.node, this.limits);
        if (masked(part.node)) this.layers.checkMask?.(part.node, this.limits);
        continue;
      }
      this.check(part);
      if (part.kind !== Kind.Clip && masked(part.node)) this.layers.checkMask?.(part.node, this.limits);
    }
  }

  collect(group, into) {
    for (const part of group.children) {
      if (part.kind === Kind.Layer) into.push(part);
      else this.collect(part, into);
    }
  }

  // A layer shows its part inside the image; a group, the union of what its
  // members show; a clipping group, what its base shows. An Invert layer,
  // and a pass-through group holding one, draw on all of the canvas below
  // them besides (cover).
  shown(part) {
    const { width, height } = this.stack;
    if (part.kind === Kind.Layer) {
      part.shown = intersect(box(part.x, part.y, part.x + part.size.width, part.y + part.size.height), box(0, 0, width, height));
    } else if (part.kind === Kind.Invert) {
      part.coversCanvas = true;
    } else if (part.kind === Kind.Clip) {
      for (const member of part.children) this.shown(member);
      part.shown = part.children[0].shown;
    } else {
      let all = box(width, height, 0, 0);
      for (const member of part.children) {
        this.shown(member);
        if (member.coversCanvas) part.coversCanvas = part.kind === Kind.PassThrough;
        if (boxEmpty(member.shown)) continue;
        all = box(Math.min(all.left, member.shown.left), Math.min(all.top, member.shown.top), Math.max(all.right, member.shown.right), Math.max(all.bottom, member.shown.bottom));
      }
      part.shown = boxEmpty(all) ? NO_BOX : all;
    }
  }

  // What the members of a part draw on, within its canvas `region`.
  cover(part, region) {
    for (const member of part.children) {
      if (member.kind === Kind.Invert) {
        member.shown = region;
      } else if (member.kind === Kind.PassThrough) {
        member.shown = member.coversCanvas ? region : intersect(member.shown, region);
        this.cover(member, member.shown);
      } else if (member.kind !== Kind.Layer) {
        this.cover(member, member.shown);
      }
    }
  }

  // `below`: the pixels in flight outside this stack while it is built.
  batches(group, below) {
    const inFlightLimit = this.limits.pixelsInFlight;
    const batchPixels = BATCH_IMAGES * this.stack.width * this.stack.height;
    const clip = group.kind === Kind.Clip;
    if (clip) {
      // The base is made before the clipping group's canvas exists.
      const base = group.children[0];
      if (base.kind === Kind.Layer) this.fits(base, inFlightLimit - below);
      else this.batches(base, below);
    }
    const canvas = boxPixels(group.shown) * (clip ? 2 : 1);
    const room = inFlightLimit - below - canvas;
    let held = 0;
    const first = firstMember(group);
    for (let i = first; i < group.children.length; ++i) {
      const member = group.children[i];
      const n = inFlight(member);
      if (i > first && (worksOnCanvas(member) || worksOnCanvas(group.children[i - 1]) || (held > 0 && (held + n > batchPixels || held + n > room)))) {
        group.batchEnds.push(i);
        held = 0;
      }
      held += n;
    }
    group.batchEnds.push(group.children.length);
    // A batch's groups are flattened one after another before its layers
    // are decoded, each while the groups before it are held.
    let begin = first;
    for (const end of group.batchEnds) {
      let groups = 0;
      let all = 0;
      for (let i = begin; i < end; ++i) {
        const part = group.children[i];
        const n = inFlight(part);
        if (part.kind === Kind.Layer) {
          this.fits(part, room);
        } else if (part.kind === Kind.PassThrough) {
          this.batches(part, below + canvas);
        } else if (part.kind !== Kind.Invert) {
          this.batches(part, below + canvas + groups);
          groups += n;
        }
        all += n;
      }
      this.peak = Math.max(this.peak, below + canvas + all);
      begin = end;
    }
  }

  fits(layer, room) {
    const n = inFlight(layer);
    if (n > room)
      inputError(
        this.layers.describe(layer.node),
        `needs ${this.limits.pixelsInFlight - room + n} pixels in flight at once with the canvases it is composited onto, above the limit of ${this.limits.pixelsInFlight} (4 x maxPixels)`,
      );
  }

  // --- drawing -------------------------------------------------------------

  // The library's two calls: layers (already faded) onto an empty canvas of
  // the region, or onto the canvas so far.
  composite(region, placed, canvas) {
    const below = canvas === null ? [] : [{ pixels: canvas, x: region.x, y: region.y, mode: MULTIPLY }];
    return this.lb.compositeLayers([...below, ...placed], { region });
  }

  // The members of `group` composited in order onto `canvas.value`, which
  // covers the group's region and is made when first drawn on. When the
  // region is empty the members are still made, so that a damaged layer is
  // an error wherever it lies.
  async compose(group, canvas) {
    const region = regionOf(group.shown);
    const live = !boxEmpty(group.shown);
    let begin = firstMember(group);
    for (const end of group.batchEnds) {
      if (end === begin) continue; // a group without members
      const first = group.children[begin];
      if (worksOnCanvas(first)) {
        if (live && canvas.value === null) canvas.value = emptyPicture(region.width, region.height);
        const on = live ? canvas.value : null;
        if (first.kind === Kind.PassThrough) {
          const after = await this.passThrough(first, on, region);
          if (live) canvas.value = after;
        } else {
          await this.invert(first, on, region);
        }
        begin = end;
        continue;
      }
      const placed = [];
      for (let i = begin; i < end; ++i) {
        const p = await this.make(group.children[i]);
        if (p !== null) placed.push({ pixels: p.image, x: p.x, y: p.y, mode: group.children[i].node.mode });
      }
      if (live && placed.length > 0) {
        await this.step();
        canvas.value = this.composite(region, placed, canvas.value);
      }
      begin = end;
    }
  }

  // A member's picture: a layer decoded, a group's or a clipping group's
  // canvas, each faded; null when nothing of it shows.
  async make(part) {
    if (part.kind === Kind.Layer) return this.decode(part, true, true);
    const image = part.kind === Kind.Clip ? await this.clipCanvas(part) : await this.groupCanvas(part);
    if (image === null) return null;
    if (part.kind !== Kind.Clip) this.faded(image, part.node.opacity);
    return { image, x: part.shown.left, y: part.shown.top };
  }

  // A group onto a canvas of its own: its members, then its mask, with no
  // opacity yet.
  async groupCanvas(group) {
    const canvas = { value: null };
    await this.compose(group, canvas);
    if (canvas.value !== null) this.masked(group.node, canvas.value, group.shown.left, group.shown.top);
    return canvas.value;
  }

  // The pass-through rule: the members composited onto a copy of the canvas
  // so far, and the copy laid back over it with Normal at the group's
  // opacity, its mask included. Returns the canvas after.
  async passThrough(group, canvas, region) {
    const s = group.shown;
    const copy = { value: canvas !== null && !boxEmpty(s) ? crop(canvas, s.left - region.x, s.top - region.y, s.right - s.left, s.bottom - s.top) : null };
    const live = copy.value !== null;
    await this.compose(group, copy);
    if (!live) return canvas;
    this.masked(group.node, copy.value, s.left, s.top);
    this.faded(copy.value, group.node.opacity);
    await this.step();
    return this.composite(region, [{ pixels: copy.value, x: s.left, y: s.top, mode: NORMAL }], canvas);
  }

  async invert(layer, canvas, region) {
    const mask = masked(layer.node) ? this.layers.mask(layer.node, this.limits) : null;
    if (canvas === null) return;
    await this.step();
    invertCanvas(canvas, region, mask, layer.node.opacity, this.lb);
  }

  // A clipping group: the base's pixels made opaque, the clipped members
  // composited onto them, then the base's own alpha; faded with the base's
  // opacity, and laid on in the base's place with its mode.
  async clipCanvas(clip) {
    const basePart = clip.children[0];
    const base = basePart.kind === Kind.Layer ? (await this.decode(basePart, false))?.image ?? null : await this.groupCanvas(basePart);
    const canvas = { value: base === null ? null : opaqueCopy(base) };
    await this.compose(clip, canvas);
    if (base === null) return canvas.value;
    takeAlphaOf(base, canvas.value);
    this.faded(canvas.value, clip.node.opacity);
    return canvas.value;
  }

  // The node's mask, when it has one, over a picture at (x, y).
  masked(node, picture, x, y) {
    if (masked(node)) applyMask(picture, x, y, this.layers.mask(node, this.limits));
  }

  // The opacity through ScaleAlpha, and no colour left under alpha 0.
  faded(picture, opacity) {
    if (opacity !== 1) this.lb.scaleAlpha(picture.data, opacity);
    clearHiddenColour(picture);
  }

  // A layer's pixels cut to what shows of it, its mask applied and, with
  // `faded`, its opacity; no colour left under alpha 0. Null when nothing of
  // it shows. The decoded pixels (which have no colour under alpha 0
  // already) may be kept for the next picture, so they are changed only on
  // a copy; with `whole`, a layer that needs no change is handed over as it
  // is, at its own corner (the library cuts it to the region).
  async decode(part, faded, whole = false) {
    const node = part.node;
    if (part.size.width === 0 && part.size.height === 0) return null;
    await this.step();
    const picture = this.layers.decode(node, this.limits);
    if (picture.width !== part.size.width || picture.height !== part.size.height)
      inputError(this.layers.describe(node), `decoded size ${picture.width}x${picture.height} differs from the stated ${part.size.width}x${part.size.height}`);
    this.onLayer(node);
    const mask = masked(node) ? this.layers.mask(node, this.limits) : null;
    if (boxEmpty(part.shown)) return null;
    const fades = faded && node.opacity !== 1;
    if (whole && !mask && !fades) return { image: picture, x: part.x, y: part.y };
    const s = part.shown;
    const image = crop(picture, s.left - part.x, s.top - part.y, s.right - s.left, s.bottom - s.top);
    if (mask) applyMask(image, s.left, s.top, mask);
    if (fades) this.lb.scaleAlpha(image.data, node.opacity);
    // Cleared after the mask and the opacity: a pixel they make transparent
    // must not bring its colour into the canvas either.
    clearHiddenColour(image);
    return { image, x: s.left, y: s.top };
  }
}

function dissolve(group) {
  const members = [];
  group.children.forEach((part, i) => {
    if (i >= firstMember(group) && part.kind === Kind.PassThrough && part.node.opacity === 1 && !masked(part.node)) members.push(...part.children);
    else members.push(part);
  });
  group.children = members;
}

// The picture {width, height, data} of a prepared `stack` ({width, height,
// where, root}) with the pixels `layers` give.
export function flattenStack(stack, layers, lb, options) {
  return new Flattener(stack, layers, lb, options).run();
}
