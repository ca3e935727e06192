// From a document's stack as it is listed (and perhaps edited) to the
// stack that is flattened, with the layerblend tool's rules and options:
// an unknown composite-op or blend key refuses the document unless
// unknownOpAsNormal composites it as Normal; in a Photoshop document a
// feature that cannot be drawn refuses it unless ignoreUnsupported draws
// the layer without it (adjustment layers are left out), layers without
// pixels are left out, and a pass-through group at full opacity gives its
// layers to its parent, while one below full opacity is composited on its
// own, as Normal, then faded (the stack model has no pass-through at
// partial opacity).
import { DocumentError, ErrorKind, inputError } from '../core/errors.js';
import { supportedBlendKeys } from '../psd/blend_keys.js';

// OpenRaster: the first unknown op in stack.xml's order (an element before
// its contents, the topmost first).
function firstUnknownOp(group) {
  for (let i = group.children.length - 1; i >= 0; --i) {
    const n = group.children[i];
    if (!n.opKnown) return n;
    if (n.isGroup) {
      const found = firstUnknownOp(n);
      if (found) return found;
    }
  }
  return null;
}

function copyTree(node) {
  return { ...node, children: node.children.map(copyTree) };
}

// Photoshop: the records in the file's order (a group's contents, then the
// group), each checked as it comes.
function psdStack(root, path, { unknownOpAsNormal, ignoreUnsupported }, ignored) {
  const check = (n) => {
    for (const f of n.features) {
      if (!ignoreUnsupported)
        inputError(path, `${n.psd.label}: ${f}: not supported (ignoreUnsupported ${n.psd.adjustment ? 'leaves the layer out' : 'draws the layer without it'})`);
      (ignored.get(f) ?? ignored.set(f, []).get(f)).push(n.psd.label);
    }
    if (!n.opKnown && !unknownOpAsNormal)
      inputError(path, `${n.psd.label}: unsupported blend key ${n.op}; supported: ${supportedBlendKeys()} (unknownOpAsNormal composites it as Normal)`);
  };
  const visit = (group, into) => {
    for (const child of group.children) {
      if (!child.isGroup) {
        check(child);
        if (child.psd.empty || child.psd.adjustment) continue;
        into.push({ ...child, mode: child.opKnown ? child.mode : 0, children: [] });
        continue;
      }
      const children = [];
      visit(child, children);
      check(child);
      if (child.psd.passThrough) {
        if (child.opacity === 1) {
          // Pass-through: the children composite straight onto what lies
          // below the group.
          for (const c of children) into.push({ ...c, visible: c.visible && child.visible });
          continue;
        }
        into.push({ ...child, mode: 0, children });
        continue;
      }
      into.push({ ...child, mode: child.opKnown ? child.mode : 0, children });
    }
  };
  const out = { ...root, children: [] };
  visit(root, out.children);
  return out;
}

// One warning line per feature left out under ignoreUnsupported, features
// in alphabetical order.
function warningsOf(path, ignored) {
  return [...ignored.keys()].sort().map((feature) => {
    const labels = ignored.get(feature);
    const shown = labels.slice(0, 3).join(', ');
    return `warning: ${path}: ${feature} ignored on ${labels.length} ${labels.length === 1 ? 'layer' : 'layers'}: ${shown}${labels.length > 3 ? ` and ${labels.length - 3} more` : ''}`;
  });
}

// {stack, warnings}: the stack to flatten, from `stack` ({width, height,
// where, root}) of a document of `format`.
export function flattenRules(stack, format, options = {}) {
  if (format === 'Photoshop') {
    const ignored = new Map();
    const root = psdStack(stack.root, stack.where, options, ignored);
    return { stack: { ...stack, root }, warnings: warningsOf(stack.where, ignored) };
  }
  if (!options.unknownOpAsNormal) {
    const unknown = firstUnknownOp(stack.root);
    if (unknown) throw new DocumentError(ErrorKind.BadInput, unknown.opError);
  }
  return { stack: { ...stack, root: copyTree(stack.root) }, warnings: [] };
}
