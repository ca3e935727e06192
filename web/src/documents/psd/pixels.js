// The pixels of a Photoshop document's layers: each layer decoded from its
// channels into straight RGBA, its user mask folded into its alpha.
import { inputError } from '../core/errors.js';
import { checkPictureSize } from '../core/limits.js';
import { decodeChannel } from './channels.js';
import { recordLabel, rectEmpty, rectHeight, rectWidth } from './records.js';

function plane(doc, rec, ch, rect) {
  return decodeChannel(doc.bytes, ch.offset, Number(ch.length), rectWidth(rect), rectHeight(rect), doc.header.wide, doc.path, `${recordLabel(rec)}, channel ${ch.id}`);
}

// The user mask that applies: with a vector mask present, the user mask's
// values come after the vector mask's and its pixels in channel -3.
function maskChannel(rec) {
  let plain = null;
  for (const ch of rec.channels) {
    if (ch.id === -3 && rec.realMask.present) return { channel: ch, mask: rec.realMask };
    if (ch.id === -2) plain = ch;
  }
  return { channel: plain, mask: rec.mask };
}

// How messages name a layer of the document.
export function describeRecord(doc, rec) {
  return `${doc.path}: ${recordLabel(rec)}`;
}

// One layer record's pixels: {width, height, data} at the layer's
// rectangle. A layer without a transparency channel is opaque. Where a user
// mask applies, alpha becomes round(alpha x mask / 255); the mask's
// default colour stands for it outside its rectangle.
export function decodePsdLayer(doc, rec, limits) {
  const where = describeRecord(doc, rec);
  const rect = rec.rect;
  const width = rectWidth(rect);
  const height = rectHeight(rect);
  checkPictureSize(where, width, height, limits);
  const { channel: maskCh, mask } = maskChannel(rec);
  if (maskCh && !mask.present) inputError(where, 'user mask channel without its mask data');
  const masked = maskCh !== null && !mask.disabled;
  if (masked && !rectEmpty(mask.rect)) checkPictureSize(`${where}: mask`, rectWidth(mask.rect), rectHeight(mask.rect), limits);

  const data = new Uint8ClampedArray(width * height * 4);
  for (let i = 3; i < data.length; i += 4) data[i] = 255;
  const seen = [false, false, false, false];
  for (const ch of rec.channels) {
    if (ch.id < -1 || ch.id > 2) continue;
    const slot = ch.id < 0 ? 3 : ch.id;
    if (seen[slot]) inputError(where, `channel ${ch.id} appears twice`);
    seen[slot] = true;
    const p = plane(doc, rec, ch, rect);
    for (let i = 0; i < p.length; ++i) data[4 * i + slot] = p[i];
  }
  if (!masked) return { width, height, data };
  const m = mask.rect;
  const mw = rectWidth(m);
  const mh = rectHeight(m);
  const values = rectEmpty(m) ? null : plane(doc, rec, maskCh, m);
  for (let y = 0; y < height; ++y) {
    const my = rect.top + y - m.top;
    for (let x = 0; x < width; ++x) {
      const mx = rect.left + x - m.left;
      const inside = values !== null && my >= 0 && my < mh && mx >= 0 && mx < mw;
      const value = inside ? values[my * mw + mx] : mask.defaultColour;
      const a = 4 * (y * width + x) + 3;
      // a x m / 255 is never a half (255 is odd), so adding 127 rounds.
      data[a] = Math.floor((data[a] * value + 127) / 255);
    }
  }
  return { width, height, data };
}
