// The stack a flatten draws, made from a document's whole stack as it is
// listed (and perhaps changed), with the layerblend tool's rules: only
// nodes that are drawn count (visible, and when clipped, their base
// visible too); an unknown composite-op or blend key refuses the document
// unless unknownOpAsNormal draws it as Normal; a feature that cannot be
// drawn refuses it unless ignoreUnsupported draws the node as the feature
// says (one warning per feature); fill opacity is folded into opacity; the
// clipping that cannot be drawn is undone; adjustments that are not drawn
// are left out.
import { DocumentError, ErrorKind, inputError } from '../core/errors.js';
import { NodeKind } from '../openraster/stack_xml.js';
import { addFeature } from '../psd/records.js';

// The base that siblings[i], a clipped node, clips to: the nearest node
// below it that is not clipped itself; -1 at the bottom of its group.
export function clipBase(siblings, i) {
  while (i > 0) if (!siblings[--i].clipped) return i;
  return -1;
}

// Whether a clipped node can be drawn clipped to that base: a layer with
// pixels, or a group with a canvas of its own.
export const canBeClipBase = (base) => base.kind === NodeKind.Layer || base.kind === NodeKind.SolidFill || (base.kind === NodeKind.Group && !base.passThrough);

// Photoshop fades these modes differently under fill than under opacity:
// Color Dodge, Color Burn, Linear Dodge (Addition), Difference.
const FILL_SENSITIVE = [6, 7, 16, 10];

// A copy of the tree with each node's features as they are for its place
// and mode now: its record's own, fill opacity under a mode that fades
// otherwise, and the clipping that cannot be drawn.
export function withFeatures(group) {
  const children = group.children.map((n) => {
    const copy = { ...n, features: n.features.map((f) => ({ ...f })), mask: n.mask && { ...n.mask }, psd: n.psd && { ...n.psd } };
    if (n.fill !== 255 && !n.passThrough && n.opKnown && FILL_SENSITIVE.includes(n.mode)) addFeature(copy, `fill opacity with ${n.op}`, 'draws the fill as opacity');
    return n.isGroup ? { ...withFeatures(copy), features: copy.features } : copy;
  });
  children.forEach((node, i) => {
    if (!node.clipped) return;
    const b = clipBase(children, i);
    if (b < 0) {
      addFeature(node, 'clipping mask without a base', 'draws the layer unclipped');
      return;
    }
    const base = children[b];
    if (base.kind === NodeKind.Invert || base.kind === NodeKind.Adjustment) addFeature(node, 'clipping mask onto an adjustment layer', 'draws the layer unclipped');
    else if (base.passThrough) addFeature(base, 'clipping masks onto a pass-through group', 'draws the group as an isolated group');
    if (base.psd && !base.psd.clipAsGroup) addFeature(base, 'clipped layers not blended as a group', 'blends them as a group');
  });
  return { ...group, children };
}

// Whether the node at i is drawn, its group being drawn.
function drawn(siblings, i) {
  if (!siblings[i].visible) return false;
  if (!siblings[i].clipped) return true;
  const b = clipBase(siblings, i);
  return b < 0 || siblings[b].visible;
}

// Refuses, or notes, what the drawn nodes use that cannot be drawn: in
// listing order, so that the first refusal is the topmost.
function check(group, options, noted) {
  for (let k = group.children.length - 1; k >= 0; --k) {
    if (!drawn(group.children, k)) continue;
    const node = group.children[k];
    if (!node.opKnown) {
      if (!options.unknownOpAsNormal) throw new DocumentError(ErrorKind.BadInput, node.opError);
      noted.unknown.push(node.label);
    }
    for (const f of node.features) {
      if (!options.ignoreUnsupported) inputError(options.where, `${node.label}: ${f.name}: not supported (ignoreUnsupported ${f.instead}${options.storedHint ?? ''})`);
      const key = JSON.stringify([f.name, f.instead]);
      (noted.ignored.get(key) ?? noted.ignored.set(key, []).get(key)).push(node.label);
    }
    if (node.isGroup) check(node, options, noted);
  }
}

// The stack as it is drawn: clipping onto what cannot be a base undone, a
// pass-through base drawn isolated, fill folded into opacity, and the
// adjustments that are not drawn left out.
function resolve(group) {
  const children = group.children;
  children.forEach((node, i) => {
    if (node.clipped) {
      const b = clipBase(children, i);
      const base = b < 0 ? null : children[b];
      if (base && base.isGroup && base.passThrough) base.passThrough = false;
      if (!base || !canBeClipBase(base)) node.clipped = false;
    }
    if (node.fill !== 255) {
      // round(opacity x fill) in bytes, one rounding.
      const opacity = Math.min(255, Math.max(0, Math.round(node.opacity * 255)));
      node.opacity = Math.fround(Math.floor((opacity * node.fill + 127) / 255) / 255);
      node.fill = 255;
    }
    if (node.isGroup) resolve(node);
  });
  group.children = children.filter((n) => n.kind !== NodeKind.Adjustment);
}

function warning(where, what, labels, instead) {
  const shown = labels.slice(0, 3).join(', ');
  return `warning: ${where}: ${what} ignored on ${labels.length} ${labels.length === 1 ? 'layer' : 'layers'}: ${shown}${labels.length > 3 ? ` and ${labels.length - 3} more` : ''} (flatten ${instead})`;
}

// {stack, warnings}: the stack to flatten from `stack` ({width, height,
// where, root}). options: unknownOpAsNormal, ignoreUnsupported; where, how
// messages name the document; storedHint, added to a feature's refusal
// (how to get the file's own picture).
export function prepareStack(stack, options = {}) {
  const where = options.where ?? stack.where;
  const root = withFeatures(stack.root);
  const noted = { ignored: new Map(), unknown: [] };
  check(root, { ...options, where }, noted);
  resolve(root);
  // Features in the order of their names, then of what is drawn instead.
  const keys = [...noted.ignored.keys()].sort((a, b) => {
    const [x, y] = [JSON.parse(a), JSON.parse(b)];
    return x[0] < y[0] ? -1 : x[0] > y[0] ? 1 : x[1] < y[1] ? -1 : x[1] > y[1] ? 1 : 0;
  });
  const warnings = keys.map((k) => {
    const [name, instead] = JSON.parse(k);
    return warning(where, name, noted.ignored.get(k), instead);
  });
  if (noted.unknown.length > 0) warnings.push(warning(where, 'unknown blend mode', noted.unknown, 'draws it as Normal'));
  return { stack: { ...stack, root }, warnings };
}
