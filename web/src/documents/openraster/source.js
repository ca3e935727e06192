// The files of an OpenRaster stack, in its zip: stack.xml and the layers'
// PNGs, each name checked so that nothing outside the archive can be
// named, each entry's size checked before it is inflated.
import { inputError } from '../core/errors.js';
import { MAX_TEXT_BYTES } from '../core/limits.js';
import { PNG_HEAD_BYTES, decodePng, readPngSize } from '../png/decode.js';
import { ZipArchive } from '../zip/read.js';
import { parseStackXml } from './stack_xml.js';

// The normal form of a file name from stack.xml ("./data//a.png" gives
// "data/a.png"); an input error for an absolute name, a ".." step, a
// backslash or a drive letter.
export function safeRelativeName(where, name) {
  if (name === '') inputError(where, 'empty file name');
  if (name.includes('\0')) inputError(where, 'file name holds a NUL byte');
  if (name[0] === '/') inputError(where, 'absolute file name leaves the stack');
  if (name.includes('\\')) inputError(where, 'file name holds a backslash');
  if (name.length >= 2 && name[1] === ':') inputError(where, 'file name with a drive letter leaves the stack');
  const parts = name.split('/');
  if (parts.includes('..')) inputError(where, "file name with '..' leaves the stack");
  const out = parts.filter((p) => p !== '' && p !== '.').join('/');
  if (out === '') inputError(where, 'empty file name');
  return out;
}

// An .ora file held in memory: its stack and where its layers' pixels are.
export function openOra(bytes, name, limits) {
  const zip = new ZipArchive(bytes, name);
  const describe = (file) => `${name}:${file}`;
  const read = (file, head) => zip.read(safeRelativeName(describe(file), file), { maxBytes: file === 'stack.xml' ? MAX_TEXT_BYTES : limits.maxFileBytes, head, where: describe(file) });
  const stack = parseStackXml(read('stack.xml'), describe('stack.xml'));
  const layers = {
    size: (node) => readPngSize(read(node.src, PNG_HEAD_BYTES), describe(node.src)),
    decode: (node, decodeLimits) => decodePng(read(node.src), describe(node.src), decodeLimits),
    describe: (node) => describe(node.src),
    // The layer's PNG file as it is in the archive.
    png: (node) => read(node.src),
  };
  return { stack, layers };
}
