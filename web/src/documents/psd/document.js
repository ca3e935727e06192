// A Photoshop document (PSD, or PSB, its large-document form) as the
// readers see it: the file header and the sections, colour mode data, image
// resources, the layer and mask information that holds the layer records
// (in a 16- or 32-bit document kept in an 'Lr16' or 'Lr32' block), with
// where each channel's data lies in the file, and where the picture the
// writing program stored at the end lies.
import { inputError, printable } from '../core/errors.js';
import { ByteReader } from './bytes.js';
import { PSD_MAX_CHANNELS, psdWideBlock, readLayerRecords } from './records.js';

const MODE_NAMES = { 0: 'Bitmap', 1: 'Grayscale', 2: 'Indexed', 3: 'RGB', 4: 'CMYK', 7: 'Multichannel', 8: 'Duotone', 9: 'Lab' };

export const isPsd = (bytes) => bytes.length >= 4 && bytes[0] === 0x38 && bytes[1] === 0x42 && bytes[2] === 0x50 && bytes[3] === 0x53;

function header(r) {
  if (r.remaining() < 26 || r.key() !== '8BPS') r.fail('not a Photoshop document (no 8BPS signature)');
  const version = r.u16();
  if (version !== 1 && version !== 2) r.fail(`Photoshop document version ${version} is not 1 (PSD) or 2 (PSB)`);
  r.skip(6); // reserved
  const h = { version, wide: version === 2, channels: r.u16(), height: r.u32(), width: r.u32(), depth: r.u16(), mode: r.u16() };
  h.maxSide = h.wide ? 300000 : 30000;
  h.formName = h.wide ? 'PSB' : 'PSD';
  // The colours of a pixel: 1 for Grayscale, 3 for RGB.
  h.colourChannels = h.mode === 1 ? 1 : 3;
  // What the flatten draws: RGB or Grayscale at 8 or 16 bits.
  h.drawable = (h.mode === 1 || h.mode === 3) && (h.depth === 8 || h.depth === 16);
  h.modeName = MODE_NAMES[h.mode] ?? `colour mode ${h.mode}`;
  h.describe = `colour mode ${MODE_NAMES[h.mode] ?? `number ${h.mode}`} at ${h.depth} bit${h.depth === 1 ? '' : 's'} per channel`;
  if (![1, 8, 16, 32].includes(h.depth)) r.fail(`${h.describe} is not a Photoshop depth (1, 8, 16 or 32 bits)`);
  if (h.channels < 1 || h.channels > PSD_MAX_CHANNELS) r.fail(`a document with ${h.channels} channels (1 to ${PSD_MAX_CHANNELS} are possible)`);
  if (h.drawable && h.channels < h.colourChannels) r.fail(`an ${h.modeName} document with ${h.channels} channel${h.channels === 1 ? '' : 's'}`);
  if (h.width < 1 || h.height < 1 || h.width > h.maxSide || h.height > h.maxSide)
    r.fail(`image size ${h.width}x${h.height} is outside the ${h.formName} limits of 1 to ${h.maxSide}`);
  return h;
}

// The blocks after the global layer mask: in a 16- or 32-bit document the
// layer records are kept in one of them ('Lr16', 'Lr32') instead of in the
// layer information.
function globalBlocks(r, h, negative) {
  let records = [];
  while (r.remaining() >= 12) {
    const signature = r.key();
    if (signature !== '8BIM' && signature !== '8B64') r.fail('additional information block without its 8BIM signature');
    const key = r.key();
    const layers = key === 'Lr16' || key === 'Lr32' || key === 'Layr';
    const length = r.length(h.wide && psdWideBlock(key));
    const block = r.sub(length, `additional information '${printable(key)}'`);
    // Some writers pad these to a multiple of four: zero bytes, which no
    // signature starts with.
    for (let pad = (4 - (length % 4)) % 4; pad > 0 && r.remaining() > 0 && r.bytes[r.here()] === 0; --pad) r.skip(1);
    if (layers && records.length === 0 && block.remaining() > 0) records = readLayerRecords(block, h, negative);
  }
  return records;
}

// Reads the header and the layer records of `bytes`, in any colour mode and
// depth (the flatten draws only those of header.drawable); `path` names
// the file in errors. A document above `limits` allow is refused from its
// size.
export function parsePsd(bytes, path, limits) {
  if (limits && bytes.length > limits.maxPsdFileBytes)
    inputError(path, `file of ${bytes.length} bytes is larger than the limit of ${limits.maxPsdFileBytes}`);
  const file = new ByteReader(bytes, 0, bytes.length, path);
  const h = header(file);
  file.sub(file.u32(), 'colour mode data');
  file.sub(file.u32(), 'image resources');
  const layersAndMasks = file.sub(file.length(h.wide), 'layer and mask information');
  const negative = { value: false };
  let records = [];
  if (layersAndMasks.remaining() > 0) {
    const info = layersAndMasks.sub(layersAndMasks.length(h.wide), 'layer information');
    if (info.remaining() > 0) records = readLayerRecords(info, h, negative);
    if (layersAndMasks.remaining() >= 4) {
      layersAndMasks.sub(layersAndMasks.u32(), 'global layer mask');
      const more = globalBlocks(layersAndMasks, h, negative);
      if (records.length === 0) records = more;
    }
  }
  // The stored picture: its first channel past the colours is its
  // transparency when the layer count is stated negative (a document
  // without a background layer).
  const stored = { present: false, offset: 0, length: 0, compression: 0, hasAlpha: false };
  if (file.remaining() >= 2) {
    stored.present = true;
    stored.offset = file.here();
    stored.length = file.remaining();
    stored.compression = file.u16();
    stored.hasAlpha = negative.value && h.channels > h.colourChannels;
  }
  if (records.length === 0 && !stored.present) file.fail('the document holds neither layers nor a stored picture');
  return { path, bytes, header: h, records, stored };
}
