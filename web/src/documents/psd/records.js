// The layer records of a Photoshop document's layer information: each
// layer's rectangle, channels, blend key, opacity, flags, mask, name and
// the additional information the reader needs, and where each channel's
// data lies in the file.
import { DocumentError, printable } from '../core/errors.js';
import { MAX_COORDINATE } from '../core/limits.js';
import { NodeKind } from '../openraster/stack_xml.js';
import { readSolidColour } from './descriptor.js';

// The most channels a document, or one of its layers, can have.
export const PSD_MAX_CHANNELS = 56;

// Section-divider types of the `lsct` record.
export const Section = Object.freeze({ Layer: 0, OpenFolder: 1, ClosedFolder: 2, Divider: 3 });

// Adjustment layers hold their adjustment instead of pixels. Invert needs
// nothing but the colours below it; the others need curves or tables.
const ADJUSTMENTS = {
  levl: 'Levels',
  curv: 'Curves',
  brit: 'Brightness/Contrast',
  blnc: 'Color Balance',
  'hue ': 'Hue/Saturation',
  hue2: 'Hue/Saturation',
  selc: 'Selective Color',
  thrs: 'Threshold',
  post: 'Posterize',
  mixr: 'Channel Mixer',
  grdm: 'Gradient Map',
  phfl: 'Photo Filter',
  expA: 'Exposure',
  vibA: 'Vibrance',
  clrL: 'Color Lookup',
  blwh: 'Black & White',
};
const EFFECT_KEYS = ['lrFX', 'lfx2', 'lmfx'];
// In the large-document form these blocks have eight-byte lengths.
const WIDE_KEYS = ['LMsk', 'Lr16', 'Lr32', 'Layr', 'Mt16', 'Mt32', 'Mtrn', 'Alph', 'FMsk', 'lnk2', 'FEid', 'FXid', 'PxSD'];

// Whether a block with this key has an eight-byte length in a PSB.
export const psdWideBlock = (key) => WIDE_KEYS.includes(key);

export const rectWidth = (r) => r.right - r.left;
export const rectHeight = (r) => r.bottom - r.top;
export const rectEmpty = (r) => rectWidth(r) <= 0 || rectHeight(r) <= 0;

// How messages name a record: "layer 'sky' (record 1)".
export function recordLabel(rec) {
  return `${rec.section === Section.Layer ? 'layer' : 'group'} '${printable(rec.name)}' (record ${rec.index + 1})`;
}

// Something the flatten cannot draw, and what it draws instead when asked
// to (ignoreUnsupported).
export function addFeature(holder, name, instead) {
  if (!holder.features.some((f) => f.name === name)) holder.features.push({ name, instead });
}

function readRect(r, header, what) {
  const rect = { top: r.i32(), left: r.i32(), bottom: r.i32(), right: r.i32() };
  const shown = `${what} (top ${rect.top}, left ${rect.left}, bottom ${rect.bottom}, right ${rect.right})`;
  for (const v of [rect.top, rect.left, rect.bottom, rect.right])
    if (v < -MAX_COORDINATE || v > MAX_COORDINATE) r.fail(`${shown} lies outside the supported range of +-${MAX_COORDINATE}`);
  if (rectWidth(rect) < 0 || rectHeight(rect) < 0) r.fail(`${shown} has a negative size`);
  const limit = header.maxSide;
  if (rectWidth(rect) > limit || rectHeight(rect) > limit) r.fail(`${shown} is larger than the ${header.formName} limit of ${limit} pixels a side`);
  return rect;
}

const noMask = () => ({ present: false, rect: { top: 0, left: 0, bottom: 0, right: 0 }, defaultColour: 0, disabled: false, adjusted: false });

// Mask data: the user mask's rectangle, default colour and flags, its
// density and feather when the flags say so, and when a vector mask is
// present too, the user mask's own values after the vector mask's.
function readMask(r, header, rec) {
  if (r.remaining() === 0) return;
  const mask = rec.mask;
  mask.present = true;
  mask.rect = readRect(r, header, 'mask rectangle');
  mask.defaultColour = r.u8();
  const flags = r.u8();
  mask.disabled = (flags & 2) !== 0;
  if (flags & 16) {
    const params = r.u8();
    // User density below 255 or a user feather changes what the mask
    // does; the vector mask's are counted with the vector mask.
    if (params & 1 && r.u8() !== 255) mask.adjusted = true;
    if (params & 2) {
      let feather = false;
      for (let i = 0; i < 8; ++i) if (r.u8() !== 0) feather = true;
      if (feather) mask.adjusted = true;
    }
    if (params & 4) r.skip(1);
    if (params & 8) r.skip(8);
  }
  if (r.remaining() >= 18) {
    const realFlags = r.u8();
    rec.realMask.present = true;
    rec.realMask.disabled = (realFlags & 2) !== 0;
    rec.realMask.defaultColour = r.u8();
    rec.realMask.rect = readRect(r, header, 'user mask rectangle');
  }
}

// Blend-if ranges other than the full range (black 0-0, white 255-255, for
// the source and the destination) hide pixels by their values; an all-zero
// pair is what some programs write for none.
function defaultBlendRanges(r) {
  const full = [0, 0, 255, 255, 0, 0, 255, 255];
  while (r.remaining() >= 8) {
    const at = r.here();
    r.skip(8);
    const pair = r.bytes.subarray(at, at + 8);
    if (!pair.every((v, i) => v === full[i]) && !pair.every((v) => v === 0)) return false;
  }
  return true;
}

// A `luni` name: a count of UTF-16 code units, big-endian.
function unicodeName(r) {
  const count = r.u32();
  if (count > Math.floor(r.remaining() / 2)) r.fail(`Unicode name of ${count} characters runs past its block`);
  // Some writers end the name with a NUL.
  return r.utf16(count).replace(/\0+$/, '');
}

// The section divider: its type, and a blend key of its own for a group.
function readDivider(r, rec) {
  const type = r.u32();
  if (type > 3) r.fail(`section divider type ${type} is not 0 to 3`);
  rec.section = type;
  if (r.remaining() >= 8) {
    if (r.key() !== '8BIM') r.fail("section divider's blend key lacks its 8BIM signature");
    const key = r.key();
    if (rec.section === Section.OpenFolder || rec.section === Section.ClosedFolder) rec.key = key;
  }
}

function readAdditional(r, header, rec) {
  while (r.remaining() > 0) {
    // A few writers leave padding shorter than a block header at the end.
    if (r.remaining() < 12) {
      r.skip(r.remaining());
      break;
    }
    const signature = r.key();
    if (signature !== '8BIM' && signature !== '8B64') r.fail('additional information block without its 8BIM signature');
    const key = r.key();
    const length = r.length(header.wide && psdWideBlock(key));
    const block = r.sub(length, `additional information '${printable(key)}'`);
    // Lengths are rounded up to an even count; the padding of the last
    // block may be missing.
    if (length % 2 && r.remaining() > 0) r.skip(1);
    if (key === 'luni') rec.name = unicodeName(block);
    else if (key === 'lsct' || key === 'lsdk') readDivider(block, rec);
    else if (key === 'vmsk' || key === 'vsms') addFeature(rec, 'vector mask', 'draws the layer without it');
    else if (EFFECT_KEYS.includes(key)) addFeature(rec, 'layer effects', 'draws the layer without them');
    else if (key === 'knko') {
      if (block.remaining() > 0 && block.u8() !== 0) addFeature(rec, 'knockout', 'draws the layer without it');
    } else if (key === 'iOpa') {
      if (block.remaining() > 0) rec.fill = block.u8();
    } else if (key === 'clbl') {
      if (block.remaining() > 0) rec.clipAsGroup = block.u8() !== 0;
    } else if (key === 'nvrt') {
      rec.kind = NodeKind.Invert;
    } else if (key === 'SoCo') {
      if (rec.kind === NodeKind.Layer) rec.kind = NodeKind.SolidFill;
      // A colour that cannot be read is an error only when the layer is
      // drawn; the rest of the document can still be listed.
      try {
        const { colour, why } = readSolidColour(block);
        if (colour) rec.fillColour = colour;
        if (why) addFeature(rec, `solid fill ${why}`, 'draws the pixels the layer stores, if any');
      } catch (e) {
        if (!(e instanceof DocumentError)) throw e;
        const file = `${r.file}: `;
        rec.fillError = e.message.startsWith(file) ? e.message.slice(file.length) : e.message;
      }
    } else if (key === 'GdFl' || key === 'PtFl') {
      rec.kind = NodeKind.Adjustment;
      addFeature(rec, key === 'GdFl' ? 'gradient fill' : 'pattern fill', 'leaves the layer out');
    } else if (Object.hasOwn(ADJUSTMENTS, key)) {
      rec.kind = NodeKind.Adjustment;
      addFeature(rec, `${ADJUSTMENTS[key]} adjustment layer`, 'leaves the layer out');
    }
  }
}

function readRecord(r, header, index) {
  const rec = {
    index,
    rect: readRect(r, header, 'layer rectangle'),
    channels: [],
    key: '',
    opacity: 255,
    fill: 255, // fill opacity ('iOpa')
    clipping: 0,
    flags: 0,
    clipAsGroup: true, // 'clbl': the layers clipped to this one blend as a group
    name: '',
    mask: noMask(),
    realMask: noMask(),
    section: Section.Layer,
    kind: NodeKind.Layer, // a layer's: pixels, a solid fill, an Invert, another adjustment
    fillColour: null, // a solid fill's colour ('SoCo'), when it could be read
    fillError: '', // else why not
    features: [],
  };
  const count = r.u16();
  if (count > PSD_MAX_CHANNELS) r.fail(`a layer with ${count} channels (${PSD_MAX_CHANNELS} are possible)`);
  for (let c = 0; c < count; ++c) rec.channels.push({ id: r.i16(), length: r.length(header.wide), offset: 0 });
  if (r.key() !== '8BIM') r.fail(`layer record ${index + 1} lacks its 8BIM signature`);
  rec.key = r.key();
  rec.opacity = r.u8();
  rec.clipping = r.u8();
  rec.flags = r.u8();
  r.skip(1);
  const extra = r.sub(r.u32(), `extra data of layer record ${index + 1}`);
  readMask(extra.sub(extra.u32(), 'layer mask data'), header, rec);
  if (!defaultBlendRanges(extra.sub(extra.u32(), 'blending ranges'))) addFeature(rec, 'blend-if ranges', 'draws the layer without them');
  const nameLength = extra.u8();
  const at = extra.here();
  extra.skip(nameLength);
  rec.name = String.fromCharCode(...extra.bytes.subarray(at, at + nameLength));
  extra.skip(Math.min((4 - ((1 + nameLength) % 4)) % 4, extra.remaining())); // padded to four bytes
  readAdditional(extra, header, rec);
  if (rec.mask.adjusted) addFeature(rec, 'mask density or feather', 'applies the mask without them');
  return rec;
}

// Whether a layer record stores pixels of its own (a solid fill may not).
export function holdsPixels(rec) {
  return !rectEmpty(rec.rect) && rec.channels.some((ch) => ch.id >= 0 && ch.length > 2);
}

// The user mask that applies to a record, and its channel: with a vector
// mask present, the user mask's values come after the vector mask's and
// its pixels in channel -3. Null without a mask channel (the mask data of
// a vector mask alone).
export function userMask(rec) {
  let channel = null;
  for (const ch of rec.channels) {
    if (ch.id === -3 && rec.realMask.present) return { mask: rec.realMask, channel: ch };
    if (ch.id === -2) channel = ch;
  }
  return channel ? { mask: rec.mask, channel } : null;
}

// Reads the layer count, the records and the channel data's extent from
// `info` (the layer information, without its length field). `negative` is
// set when the count is stated negative (the stored picture then has a
// transparency channel).
export function readLayerRecords(info, header, negative = {}) {
  // A negative count says that the first alpha channel of the merged
  // picture holds its transparency; the layers are the same.
  const stated = info.i16();
  negative.value = stated < 0;
  const count = Math.abs(stated);
  const records = [];
  for (let i = 0; i < count; ++i) {
    if (info.remaining() === 0) info.fail(`the layer count states ${count} records, but it holds ${i}`);
    try {
      records.push(readRecord(info, header, i));
    } catch (e) {
      // Past the first record, the likeliest cause is a wrong count.
      if (i === 0 || !(e instanceof DocumentError)) throw e;
      throw new DocumentError(e.kind, `${e.message} (in record ${i + 1} of the ${count} the layer count states)`);
    }
  }
  // The channel data follows, record by record, channel by channel.
  for (const rec of records)
    for (const ch of rec.channels) {
      if (ch.length < 2) info.fail(`${recordLabel(rec)}: channel ${ch.id} of ${ch.length} bytes lacks its compression field`);
      if (ch.length > info.remaining())
        info.fail(
          `${recordLabel(rec)}: channel ${ch.id} of ${ch.length} bytes runs past the layer information (${info.remaining()} bytes remain; the layer count or a channel length is wrong)`,
        );
      ch.offset = info.here();
      info.skip(ch.length);
    }
  // Only padding may follow: more means records or channels went unread.
  if (info.remaining() > 3)
    info.fail(`${info.remaining()} bytes follow the last layer's channel data (the layer count or a channel length is wrong)`);
  return records;
}
