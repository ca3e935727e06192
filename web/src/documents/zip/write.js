// Zip archives written in memory: every entry stored (OpenRaster layers are
// PNGs, already compressed), with its CRC-32, and the first entry may be
// OpenRaster's `mimetype`, which must be stored and first.
import { crc32 } from '../core/crc32.js';

// entries: [{name, data: Uint8Array}] in order. Returns the archive's bytes
// as parts (Uint8Arrays) to hand to a Blob or to join.
export function zipParts(entries) {
  const parts = [];
  const central = [];
  let offset = 0;
  const encoder = new TextEncoder();
  for (const { name, data } of entries) {
    const rawName = encoder.encode(name);
    const crc = crc32(data);
    if (data.length >= 0xffffffff || offset >= 0xffffffff) throw new RangeError('zip archives of 4 GiB or more are not written');
    const local = new Uint8Array(30 + rawName.length);
    const l = new DataView(local.buffer);
    l.setUint32(0, 0x04034b50, true);
    l.setUint16(4, 20, true); // version needed: 2.0
    l.setUint16(6, 0x800, true); // names in UTF-8
    l.setUint16(8, 0, true); // stored
    l.setUint16(10, 0, true); // time
    l.setUint16(12, (1 << 5) | 1, true); // 1 January 1980
    l.setUint32(14, crc, true);
    l.setUint32(18, data.length, true);
    l.setUint32(22, data.length, true);
    l.setUint16(26, rawName.length, true);
    local.set(rawName, 30);
    const c = new Uint8Array(46 + rawName.length);
    const d = new DataView(c.buffer);
    d.setUint32(0, 0x02014b50, true);
    d.setUint16(4, 20, true);
    c.set(local.subarray(4, 30), 6); // the same fields as the local header
    d.setUint32(42, offset, true);
    c.set(rawName, 46);
    central.push(c);
    parts.push(local, data);
    offset += local.length + data.length;
  }
  const size = central.reduce((n, c) => n + c.length, 0);
  const end = new Uint8Array(22);
  const e = new DataView(end.buffer);
  e.setUint32(0, 0x06054b50, true);
  e.setUint16(8, entries.length, true);
  e.setUint16(10, entries.length, true);
  e.setUint32(12, size, true);
  e.setUint32(16, offset, true);
  return [...parts, ...central, end];
}

export function joinParts(parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
