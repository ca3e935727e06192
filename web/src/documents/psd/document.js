// A Photoshop document (PSD, or PSB, its large-document form) as the
// readers see it: the file header and the sections, colour mode data, image
// resources, then the layer and mask information that holds the layer
// records, with where each channel's data lies in the file. The merged
// picture at the end is not read: the layers are composited here.
import { inputError } from '../core/errors.js';
import { ByteReader } from './bytes.js';
import { PSD_MAX_CHANNELS, readLayerRecords } from './records.js';

const MODE_NAMES = { 0: 'Bitmap', 1: 'Grayscale', 2: 'Indexed', 3: 'RGB', 4: 'CMYK', 7: 'Multichannel', 8: 'Duotone', 9: 'Lab' };

export const isPsd = (bytes) => bytes.length >= 4 && bytes[0] === 0x38 && bytes[1] === 0x42 && bytes[2] === 0x50 && bytes[3] === 0x53;

function readHeader(r) {
  if (r.remaining() < 26 || r.key() !== '8BPS') r.fail('not a Photoshop document (no 8BPS signature)');
  const version = r.u16();
  if (version !== 1 && version !== 2) r.fail(`Photoshop document version ${version} is not 1 (PSD) or 2 (PSB)`);
  r.skip(6); // reserved
  const h = { version, wide: version === 2, channels: r.u16(), height: r.u32(), width: r.u32(), depth: r.u16(), mode: r.u16() };
  h.maxSide = h.wide ? 300000 : 30000;
  h.formName = h.wide ? 'PSB' : 'PSD';
  const mode = MODE_NAMES[h.mode];
  const what = `colour mode ${mode ?? `number ${h.mode}`} at ${h.depth} bit${h.depth === 1 ? '' : 's'} per channel`;
  if (h.mode !== 3 || h.depth !== 8) r.fail(`${what} is not supported: only RGB at 8 bits per channel is read`);
  if (h.channels < 3 || h.channels > PSD_MAX_CHANNELS)
    r.fail(`an RGB document with ${h.channels} channels (3 to ${PSD_MAX_CHANNELS} are possible)`);
  if (h.width < 1 || h.height < 1 || h.width > h.maxSide || h.height > h.maxSide)
    r.fail(`image size ${h.width}x${h.height} is outside the ${h.formName} limits of 1 to ${h.maxSide}`);
  return h;
}

// Reads the header and the layer records of `bytes`; `path` names the file
// in errors. A document above `limits` allow is refused from its size.
export function parsePsd(bytes, path, limits) {
  if (limits && bytes.length > limits.maxPsdFileBytes)
    inputError(path, `file of ${bytes.length} bytes is larger than the limit of ${limits.maxPsdFileBytes}`);
  const file = new ByteReader(bytes, 0, bytes.length, path);
  const header = readHeader(file);
  file.sub(file.u32(), 'colour mode data');
  file.sub(file.u32(), 'image resources');
  const layersAndMasks = file.sub(file.length(header.wide), 'layer and mask information');
  let records = [];
  if (layersAndMasks.remaining() > 0) {
    const info = layersAndMasks.sub(layersAndMasks.length(header.wide), 'layer information');
    if (info.remaining() > 0) records = readLayerRecords(info, header);
  }
  if (records.length === 0) file.fail('the document holds no layers (only its merged picture, which is not read)');
  return { path, bytes, header, records };
}
