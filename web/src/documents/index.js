// The layerblend document library for JavaScript: layered documents
// (OpenRaster, Photoshop) read, changed and flattened with the blend
// library by the rules of the layerblend tool, and the PNG and zip codecs
// under them.
export { DocumentError, ErrorKind } from './core/errors.js';
export { DEFAULT_MAX_PIXELS, LIBRARY_MAX_PIXELS } from './core/limits.js';
export { InflateError, inflate } from './core/inflate.js';
export { crc32 } from './core/crc32.js';
export { Format, LayeredDocument, PASS_THROUGH, openDocument, pictureDocument } from './document.js';
export { previewFlatten, previewScale } from './flatten/preview.js';
export { decodePng, isPng, readPngSize } from './png/decode.js';
export { encodePng } from './png/encode.js';
export { writeOra } from './openraster/write.js';
export { NodeKind } from './openraster/stack_xml.js';
export { ZipArchive } from './zip/read.js';
export { zipParts, joinParts } from './zip/write.js';
