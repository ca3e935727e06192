// The pixels of a Photoshop document's layers: each layer decoded from its
// channels into straight 8-bit RGBA (greyscale expanded, 16-bit samples
// converted), a solid fill without pixels drawn from its colour, masks
// decoded on their own, and the picture the file stores after its layers.
import { DocumentError, ErrorKind, inputError } from '../core/errors.js';
import { checkPictureSize } from '../core/limits.js';
import { NodeKind } from '../openraster/stack_xml.js';
import { checkChannel, decodeChannel, decodeStoredPlanes } from './channels.js';
import { Section, holdsPixels, recordLabel, rectEmpty, rectHeight, rectWidth, userMask } from './records.js';

const formOf = (doc, rect) => ({ width: rectWidth(rect), height: rectHeight(rect), depth: doc.header.depth, wide: doc.header.wide });

function plane(doc, rec, ch, rect, check = false) {
  return (check ? checkChannel : decodeChannel)(doc.bytes, ch.offset, Number(ch.length), formOf(doc, rect), doc.path, `${recordLabel(rec)}, channel ${ch.id}`);
}

function requireDrawable(doc, where) {
  if (!doc.header.drawable) inputError(where, `${doc.header.describe} is not drawn (only RGB and Grayscale at 8 or 16 bits are)`);
}

// How messages name a layer of the document.
export function describeRecord(doc, rec) {
  return `${doc.path}: ${recordLabel(rec)}`;
}

// A record's stated size: a solid fill without pixels of its own covers
// the image; adjustments and group records have none.
export function recordSize(doc, rec) {
  if (rec.kind === NodeKind.SolidFill && !holdsPixels(rec) && rectEmpty(rec.rect)) return { width: doc.header.width, height: doc.header.height };
  if (rec.kind === NodeKind.Invert || rec.kind === NodeKind.Adjustment || rec.section !== Section.Layer) return { width: 0, height: 0 };
  return { width: rectWidth(rec.rect), height: rectHeight(rec.rect) };
}

// A layer record checked as far as it can be without its data, then each
// colour and alpha channel handed to visit(ch, slot, rect) in the record's
// order (slot 0-2 colour, 3 alpha), once each. {width, height, colour}:
// the pixels' size and, for a solid fill without pixels, its colour (no
// channel is visited then).
function visitPlanes(doc, rec, limits, visit) {
  const where = describeRecord(doc, rec);
  requireDrawable(doc, where);
  if (rec.kind === NodeKind.SolidFill && !holdsPixels(rec)) {
    if (rec.fillError !== '') throw new DocumentError(ErrorKind.BadInput, `${where}: ${rec.fillError}`);
    if (!rec.fillColour) inputError(where, 'a solid fill that stores neither its colour nor its pixels');
    const { width, height } = recordSize(doc, rec);
    checkPictureSize(where, width, height, limits);
    return { width, height, colour: rec.fillColour };
  }
  const width = rectWidth(rec.rect);
  const height = rectHeight(rec.rect);
  checkPictureSize(where, width, height, limits);
  const grey = doc.header.colourChannels === 1;
  const seen = [false, false, false, false];
  for (const ch of rec.channels) {
    if (ch.id < -1 || ch.id > (grey ? 0 : 2)) continue;
    const slot = ch.id < 0 ? 3 : ch.id;
    if (seen[slot]) inputError(where, `channel ${ch.id} appears twice`);
    seen[slot] = true;
    visit(ch, slot, rec.rect);
  }
  return { width, height, colour: null };
}

// One layer record's pixels as stored, {width, height, data}, no mask
// applied. A layer without a transparency channel is opaque; a solid fill
// without pixels is its colour, opaque, over its size.
export function decodePsdLayer(doc, rec, limits) {
  // Greyscale: channel 0 is grey, and fills red, green and blue alike.
  const grey = doc.header.colourChannels === 1;
  const opaque = (pixels) => {
    const data = new Uint8ClampedArray(pixels * 4);
    for (let i = 3; i < data.length; i += 4) data[i] = 255;
    return data;
  };
  let data = null;
  const { width, height, colour } = visitPlanes(doc, rec, limits, (ch, slot, rect) => {
    data ??= opaque(rectWidth(rect) * rectHeight(rect));
    const p = plane(doc, rec, ch, rect);
    if (grey && slot === 0) {
      for (let i = 0; i < p.length; ++i) data[4 * i] = data[4 * i + 1] = data[4 * i + 2] = p[i];
    } else {
      for (let i = 0; i < p.length; ++i) data[4 * i + slot] = p[i];
    }
  });
  if (colour) {
    data = new Uint8ClampedArray(width * height * 4);
    for (let i = 0; i < data.length; i += 4) data.set(colour, i);
  }
  return { width, height, data: data ?? opaque(width * height) };
}

// What decodePsdLayer can refuse before it decodes a row: the record's own
// faults and each channel's form (checkChannel).
export function checkPsdLayer(doc, rec, limits) {
  visitPlanes(doc, rec, limits, (ch, slot, rect) => plane(doc, rec, ch, rect, true));
}

// A record's user mask and its channel, checked as far as they can be
// without the channel's data.
function checkedUserMask(doc, rec, limits) {
  const where = describeRecord(doc, rec);
  requireDrawable(doc, where);
  const found = userMask(rec);
  if (!found) inputError(where, 'has no mask');
  const { mask } = found;
  if (!mask.present) inputError(where, 'user mask channel without its mask data');
  if (!rectEmpty(mask.rect)) checkPictureSize(`${where}: mask`, rectWidth(mask.rect), rectHeight(mask.rect), limits);
  return found;
}

// The values of a record's user mask: {left, top, width, height, outside,
// values} in the image's coordinates (0 x 0: `outside` everywhere).
export function decodePsdMask(doc, rec, limits) {
  const { mask, channel } = checkedUserMask(doc, rec, limits);
  const out = { left: mask.rect.left, top: mask.rect.top, width: 0, height: 0, outside: mask.defaultColour, values: new Uint8Array(0) };
  if (rectEmpty(mask.rect)) return out;
  out.width = rectWidth(mask.rect);
  out.height = rectHeight(mask.rect);
  out.values = plane(doc, rec, channel, mask.rect);
  return out;
}

// What decodePsdMask can refuse before it decodes a row.
export function checkPsdMask(doc, rec, limits) {
  const { mask, channel } = checkedUserMask(doc, rec, limits);
  if (!rectEmpty(mask.rect)) plane(doc, rec, channel, mask.rect, true);
}

// The picture stored after the layers, straight 8-bit RGBA of the image's
// size (opaque unless it has a transparency channel).
export function decodeStoredPicture(doc, limits) {
  const where = `${doc.path}: stored picture`;
  if (!doc.stored.present) inputError(doc.path, 'the document stores no picture of its own');
  requireDrawable(doc, where);
  const { width, height, channels, colourChannels, depth, wide } = doc.header;
  checkPictureSize(where, width, height, limits);
  const wanted = colourChannels + (doc.stored.hasAlpha ? 1 : 0);
  const planes = decodeStoredPlanes(doc.bytes, doc.stored.offset, doc.stored.length, { width, height, depth, wide }, channels, wanted, doc.path);
  const data = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    data[4 * i] = planes[0][i];
    data[4 * i + 1] = planes[colourChannels === 1 ? 0 : 1][i];
    data[4 * i + 2] = planes[colourChannels === 1 ? 0 : 2][i];
    data[4 * i + 3] = doc.stored.hasAlpha ? planes[colourChannels][i] : 255;
  }
  return { width, height, data };
}
