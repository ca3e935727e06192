// A Photoshop document held in memory: its stack, as the document lists
// it, and where its layers' pixels and masks are.
import { inputError, printable } from '../core/errors.js';
import { parsePsd } from './document.js';
import { buildPsdStack } from './groups.js';
import { checkPsdLayer, checkPsdMask, decodePsdLayer, decodePsdMask, decodeStoredPicture, describeRecord, recordSize } from './pixels.js';

export function openPsd(bytes, name, limits) {
  const doc = parsePsd(bytes, name, limits);
  const stack = buildPsdStack(doc);
  const record = (node) => {
    const rec = doc.records[node.psd?.record ?? -1];
    if (rec === undefined) inputError(doc.path, `layer '${printable(node.name)}' is not one of the document's records`);
    return rec;
  };
  const layers = {
    size: (node) => recordSize(doc, record(node)),
    decode: (node, decodeLimits) => decodePsdLayer(doc, record(node), decodeLimits),
    mask: (node, maskLimits) => decodePsdMask(doc, record(node), maskLimits),
    check: (node, checkLimits) => checkPsdLayer(doc, record(node), checkLimits),
    checkMask: (node, checkLimits) => checkPsdMask(doc, record(node), checkLimits),
    describe: (node) => describeRecord(doc, record(node)),
  };
  const stored = {
    present: doc.stored.present,
    decode: (storedLimits) => decodeStoredPicture(doc, storedLimits),
  };
  return { stack, layers, stored, psd: doc };
}
