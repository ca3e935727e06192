// Zip archives held in memory, as OpenRaster files are: the central
// directory checked against each entry's local header when the archive is
// opened (a truncated or spliced archive is refused at once), entries
// stored or deflated, each entry's size checked from its header before
// anything is inflated, and its CRC-32 when it is read whole.
import { crc32 } from '../core/crc32.js';
import { inputError } from '../core/errors.js';
import { InflateError, inflate } from '../core/inflate.js';

const EOCD = 0x06054b50;
const EOCD64 = 0x06064b50;
const EOCD64_LOCATOR = 0x07064b50;
const CENTRAL = 0x02014b50;
const LOCAL = 0x04034b50;

// Code page 437, the encoding of names not flagged as UTF-8, bytes 128-255.
const CP437 =
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

// A name as UTF-8 when it is flagged so or reads as UTF-8, else as CP437.
function nameOf(bytes, utf8) {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    if (utf8) return new TextDecoder('utf-8').decode(bytes);
    return Array.from(bytes, (b) => (b < 128 ? String.fromCharCode(b) : CP437[b - 128])).join('');
  }
}

function view(bytes) {
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}

// The values a zip64 extra field stands in for (those stated as all ones).
function zip64Values(bytes, dv, at, length, wanted) {
  const out = {};
  for (let p = at; p + 4 <= at + length; ) {
    const id = dv.getUint16(p, true);
    const size = dv.getUint16(p + 2, true);
    if (id === 0x0001) {
      let q = p + 4;
      for (const key of wanted) {
        if (q + 8 > p + 4 + size) break;
        out[key] = Number(dv.getBigUint64(q, true));
        q += 8;
      }
      return out;
    }
    p += 4 + size;
  }
  return out;
}

export class ZipArchive {
  // `name` names the archive in errors ("garden.ora").
  constructor(bytes, name) {
    this.bytes = bytes;
    this.name = name;
    this.entries = new Map(); // name -> entry
    this.readDirectory();
  }

  refuse(problem) {
    inputError(this.name, `not a valid OpenRaster (zip) file (${problem})`);
  }

  readDirectory() {
    const b = this.bytes;
    const dv = view(b);
    let end = -1;
    for (let at = b.length - 22; at >= Math.max(0, b.length - 22 - 65535); --at)
      if (dv.getUint32(at, true) === EOCD && at + 22 + dv.getUint16(at + 20, true) <= b.length) {
        end = at;
        break;
      }
    if (end < 0) this.refuse('no end of central directory: not a zip archive, or truncated');
    let count = dv.getUint16(end + 10, true);
    let size = dv.getUint32(end + 12, true);
    let offset = dv.getUint32(end + 16, true);
    if (dv.getUint16(end + 4, true) !== 0 || dv.getUint16(end + 6, true) !== 0) this.refuse('split archives are not supported');
    if (count === 0xffff || size === 0xffffffff || offset === 0xffffffff) {
      const locator = end - 20;
      if (locator < 0 || dv.getUint32(locator, true) !== EOCD64_LOCATOR) this.refuse('zip64 end of central directory locator missing');
      const at = Number(dv.getBigUint64(locator + 8, true));
      if (at + 56 > b.length || dv.getUint32(at, true) !== EOCD64) this.refuse('zip64 end of central directory missing');
      count = Number(dv.getBigUint64(at + 32, true));
      size = Number(dv.getBigUint64(at + 40, true));
      offset = Number(dv.getBigUint64(at + 48, true));
    }
    if (offset + size > b.length) this.refuse(`the central directory at ${offset} runs past the end of the archive`);
    let at = offset;
    for (let i = 0; i < count; ++i) {
      if (at + 46 > offset + size || dv.getUint32(at, true) !== CENTRAL) this.refuse(`central directory entry ${i + 1} of ${count} is damaged`);
      const flags = dv.getUint16(at + 8, true);
      const method = dv.getUint16(at + 10, true);
      const crc = dv.getUint32(at + 16, true);
      let compressed = dv.getUint32(at + 20, true);
      let uncompressed = dv.getUint32(at + 24, true);
      const nameLength = dv.getUint16(at + 28, true);
      const extraLength = dv.getUint16(at + 30, true);
      const commentLength = dv.getUint16(at + 32, true);
      let local = dv.getUint32(at + 42, true);
      const next = at + 46 + nameLength + extraLength + commentLength;
      if (next > offset + size) this.refuse(`central directory entry ${i + 1} runs past the directory`);
      const rawName = b.subarray(at + 46, at + 46 + nameLength);
      const wanted = [uncompressed === 0xffffffff && 'uncompressed', compressed === 0xffffffff && 'compressed', local === 0xffffffff && 'local'].filter(Boolean);
      if (wanted.length > 0) {
        const v = zip64Values(b, dv, at + 46 + nameLength, extraLength, wanted);
        if (wanted.some((k) => v[k] === undefined)) this.refuse(`entry ${i + 1}: zip64 sizes missing`);
        ({ uncompressed = uncompressed, compressed = compressed, local = local } = v);
      }
      const name = nameOf(rawName, (flags & 0x800) !== 0);
      // The local header must agree with the directory.
      if (local + 30 > b.length || dv.getUint32(local, true) !== LOCAL) this.refuse(`entry '${name}': its local header is missing or damaged`);
      const localNameLength = dv.getUint16(local + 26, true);
      const localExtra = dv.getUint16(local + 28, true);
      const localName = b.subarray(local + 30, local + 30 + localNameLength);
      const sameName = localName.length === rawName.length && localName.every((v, k) => v === rawName[k]);
      const localMethod = dv.getUint16(local + 8, true);
      const described = (dv.getUint16(local + 6, true) & 8) !== 0;
      const localCrc = dv.getUint32(local + 14, true);
      const localSizes = [dv.getUint32(local + 18, true), dv.getUint32(local + 22, true)];
      const sizesAgree =
        described ||
        (localCrc === crc &&
          (localSizes[0] === 0xffffffff || localSizes[0] === compressed) &&
          (localSizes[1] === 0xffffffff || localSizes[1] === uncompressed));
      if (!sameName || localMethod !== method || !sizesAgree) this.refuse(`entry '${name}': the local header disagrees with the central directory`);
      const data = local + 30 + localNameLength + localExtra;
      if (data + compressed > b.length) this.refuse(`entry '${name}' runs past the end of the archive`);
      this.entries.set(name, { name, flags, method, crc, compressed, uncompressed, data });
      at = next;
    }
  }

  has(name) {
    return this.entries.has(name);
  }

  // The first `head` bytes of an entry (all of it when shorter), or the
  // whole entry; `maxBytes` refuses a larger entry from its stated size.
  // `where` names the entry in errors.
  read(name, { maxBytes = Infinity, head = Infinity, where = `${this.name}:${name}` } = {}) {
    const e = this.entries.get(name);
    if (e === undefined) inputError(where, 'no such file in the archive');
    if (e.uncompressed > maxBytes) inputError(where, `entry of ${e.uncompressed} bytes is larger than the limit of ${maxBytes}`);
    if (e.flags & 1) inputError(where, 'encrypted zip entries are not supported');
    const partial = head < e.uncompressed;
    const size = partial ? head : e.uncompressed;
    const source = this.bytes.subarray(e.data, e.data + e.compressed);
    let out;
    if (e.method === 0) {
      if (e.compressed !== e.uncompressed) inputError(where, `corrupt zip entry (a stored entry of ${e.compressed} bytes states ${e.uncompressed})`);
      out = source.subarray(0, size);
    } else if (e.method === 8) {
      let r;
      try {
        r = inflate(source, size, { zlib: false });
      } catch (err) {
        if (err instanceof InflateError) inputError(where, `corrupt zip entry (${err.message})`);
        throw err;
      }
      if (!partial && r.status === 'overflow') inputError(where, 'zip entry holds more data than its header states');
      if (r.produced < size) inputError(where, 'zip entry holds less data than its header states');
      out = r.output;
    } else {
      inputError(where, `zip entry compressed with method ${e.method}, which is not supported (only stored and deflated)`);
    }
    if (!partial && crc32(out) !== e.crc) inputError(where, 'corrupt zip entry (CRC error)');
    return out;
  }
}
