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
  // OpenRaster's stored picture, mergedimage.png, when there is one.
  let present = false;
  try {
    present = read(MERGED_IMAGE, 8).length === 8;
  } catch (e) {
    if (e.kind === undefined) throw e; // none (or one too large to read, which decoding it reports)
  }
  const stored = {
    present,
    decode: (storedLimits) => {
      if (!present) inputError(name, `the file stores no ${MERGED_IMAGE}`);
      const picture = decodePng(read(MERGED_IMAGE), describe(MERGED_IMAGE), storedLimits);
      if (picture.width !== stack.width || picture.height !== stack.height)
        inputError(describe(MERGED_IMAGE), `${picture.width}x${picture.height} is not the image's size ${stack.width}x${stack.height}`);
      return picture;
    },
  };
  return { stack, layers, stored };
}

const MERGED_IMAGE = 'mergedimage.png';
