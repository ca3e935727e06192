// The layer stack of a Photoshop document: its records, stored bottom
// first, with groups marked by section dividers (a bounding divider below
// the group's contents, the group's own record above them). The stack is
// built whole, as the document lists it; psdFlattenStack (flatten/rules.js)
// turns it into the stack that is flattened, with the same rules as the
// layerblend tool.
import { inputError } from '../core/errors.js';
import { MAX_NESTING } from '../core/limits.js';
import { newNode } from '../openraster/stack_xml.js';
import { PASS_THROUGH_KEY, blendKeyName, modeFromBlendKey } from './blend_keys.js';
import { Section, recordLabel, rectEmpty } from './records.js';

function node(rec, isGroup) {
  const n = newNode(isGroup);
  n.name = rec.name;
  n.opacity = Math.fround(rec.opacity / 255);
  n.visible = (rec.flags & 2) === 0;
  n.op = blendKeyName(rec.key);
  n.src = `record ${rec.index + 1}`;
  n.features = [...rec.features];
  if (isGroup && rec.mask.present && !rec.mask.disabled) n.features.push('mask on a group');
  const mode = modeFromBlendKey(rec.key);
  const passThrough = isGroup && rec.key === PASS_THROUGH_KEY;
  n.mode = mode ?? 0;
  n.opKnown = mode !== undefined || passThrough;
  // What the flatten rules need to know of the record.
  n.psd = { record: rec.index, label: recordLabel(rec), passThrough, empty: rectEmpty(rec.rect), adjustment: rec.adjustment };
  if (!isGroup) {
    n.x = rec.rect.left;
    n.y = rec.rect.top;
  }
  return n;
}

// The stack of every record as the document lists it: pass-through groups
// as groups, unknown blend keys kept (opKnown false), features noted.
export function buildPsdStack(doc) {
  const open = [{ divider: null, children: [] }];
  for (const rec of doc.records) {
    if (rec.section === Section.Divider) {
      if (open.length > MAX_NESTING) inputError(doc.path, `${recordLabel(rec)}: groups nested deeper than ${MAX_NESTING}`);
      open.push({ divider: rec, children: [] });
      continue;
    }
    if (rec.section === Section.Layer) {
      open.at(-1).children.push(node(rec, false));
      continue;
    }
    if (open.length === 1)
      inputError(doc.path, `${recordLabel(rec)}: a group's record without the divider that closes it below (unbalanced groups)`);
    const group = node(rec, true);
    group.children = open.pop().children;
    open.at(-1).children.push(group);
  }
  if (open.length > 1) inputError(doc.path, `the divider of ${recordLabel(open.at(-1).divider)} has no group record above it (unbalanced groups)`);
  const root = newNode(true);
  root.children = open[0].children;
  return { width: doc.header.width, height: doc.header.height, where: doc.path, root };
}
