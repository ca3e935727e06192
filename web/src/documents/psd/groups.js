// The layer stack of a Photoshop document: its records, stored bottom
// first, with groups marked by section dividers (a bounding divider below
// the group's contents, the group's own record above them). Every record
// becomes a node (group dividers aside), as the document lists it:
// pass-through groups kept as groups, unknown blend keys kept with the
// message that refuses them, each record's features noted. What depends on
// a node's neighbours and mode (clipping, fill opacity under the modes that
// fade otherwise) is worked out by the flatten rules (flatten/prepare.js)
// from the stack as it is then, so that a change made to it is drawn as
// the tool would draw the document saved so.
import { inputError } from '../core/errors.js';
import { MAX_NESTING } from '../core/limits.js';
import { NodeKind, newNode } from '../openraster/stack_xml.js';
import { PASS_THROUGH_KEY, blendKeyName, modeFromBlendKey, supportedBlendKeys } from './blend_keys.js';
import { Section, recordLabel, rectEmpty, rectHeight, rectWidth, userMask } from './records.js';

function node(doc, rec, isGroup) {
  const n = newNode(isGroup);
  n.kind = isGroup ? NodeKind.Group : rec.kind;
  n.name = rec.name;
  n.label = recordLabel(rec);
  n.opacity = Math.fround(rec.opacity / 255);
  n.fill = rec.fill;
  n.visible = (rec.flags & 2) === 0;
  n.clipped = rec.clipping !== 0;
  n.op = blendKeyName(rec.key);
  n.src = `record ${rec.index + 1}`;
  n.features = rec.features.map((f) => ({ ...f }));
  const found = userMask(rec);
  if (found) {
    const { mask } = found;
    n.mask = { x: mask.rect.left, y: mask.rect.top, width: rectWidth(mask.rect), height: rectHeight(mask.rect), outside: mask.defaultColour, enabled: !mask.disabled };
  }
  const mode = modeFromBlendKey(rec.key);
  if (mode !== undefined) {
    n.mode = mode;
  } else if (isGroup && rec.key === PASS_THROUGH_KEY) {
    n.passThrough = true;
  } else {
    n.opKnown = false;
    n.opError = `${doc.path}: ${n.label}: unsupported blend key ${n.op}; supported: ${supportedBlendKeys()} (unknownOpAsNormal composites it as Normal)`;
  }
  // What the flatten rules need to know of the record.
  n.psd = { record: rec.index, clipAsGroup: rec.clipAsGroup };
  if (!isGroup) {
    n.x = rec.rect.left;
    n.y = rec.rect.top;
    // A solid fill without pixels covers the image.
    if (rec.kind === NodeKind.SolidFill && rectEmpty(rec.rect)) n.x = n.y = 0;
  }
  return n;
}

// {width, height, where, root}: every record as a node, bottom first.
export function buildPsdStack(doc) {
  const open = [{ divider: null, children: [] }];
  for (const rec of doc.records) {
    if (rec.section === Section.Divider) {
      if (open.length > MAX_NESTING) inputError(doc.path, `${recordLabel(rec)}: groups nested deeper than ${MAX_NESTING}`);
      open.push({ divider: rec, children: [] });
      continue;
    }
    if (rec.section === Section.Layer) {
      open.at(-1).children.push(node(doc, rec, false));
      continue;
    }
    if (open.length === 1)
      inputError(doc.path, `${recordLabel(rec)}: a group's record without the divider that closes it below (unbalanced groups)`);
    const group = node(doc, rec, true);
    group.children = open.pop().children;
    open.at(-1).children.push(group);
  }
  if (open.length > 1) inputError(doc.path, `the divider of ${recordLabel(open.at(-1).divider)} has no group record above it (unbalanced groups)`);
  const root = newNode(true);
  root.children = open[0].children;
  return { width: doc.header.width, height: doc.header.height, where: doc.path, root };
}
