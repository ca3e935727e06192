// The package's entry in node: the browser API, whose load also reads a
// file: URL or a path from disk (node's fetch cannot), by default the
// package's own layerblend.wasm. Nothing here is reachable from the
// browser entry, so bundlers never meet node's modules.
import { readFile } from 'node:fs/promises';
import { load as loadFrom } from './layerblend.js';

export * from './layerblend.js';

export async function load(source = new URL('../layerblend.wasm', import.meta.url)) {
  const isPath = typeof source === 'string' && !/^[a-z][a-z0-9+.-]*:/i.test(source);
  const isFileUrl = (source instanceof URL || typeof source === 'string') && !isPath && new URL(source).protocol === 'file:';
  if (isPath || isFileUrl) return loadFrom(new Uint8Array(await readFile(source)));
  return loadFrom(source);
}
