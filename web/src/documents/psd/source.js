// A Photoshop document held in memory: its stack, as the document lists
// it, and where its layers' pixels are.
import { inputError, printable } from '../core/errors.js';
import { parsePsd } from './document.js';
import { buildPsdStack } from './groups.js';
import { decodePsdLayer, describeRecord } from './pixels.js';
import { rectHeight, rectWidth } from './records.js';

export function openPsd(bytes, name, limits) {
  const doc = parsePsd(bytes, name, limits);
  const stack = buildPsdStack(doc);
  const record = (node) => {
    const rec = doc.records[node.psd?.record ?? -1];
    if (rec === undefined) inputError(doc.path, `layer '${printable(node.name)}' is not one of the document's records`);
    return rec;
  };
  const layers = {
    size: (node) => {
      const r = record(node).rect;
      return { width: rectWidth(r), height: rectHeight(r) };
    },
    decode: (node, decodeLimits) => decodePsdLayer(doc, record(node), decodeLimits),
    describe: (node) => describeRecord(doc, record(node)),
  };
  return { stack, layers, psd: doc };
}
