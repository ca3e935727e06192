// The module under test: the build's layerblend.wasm, copied beside the
// package by the web stage (LAYERBLEND_WASM names another file).
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { load } from '../../src/layerblend.js';

export const wasmPath = process.env.LAYERBLEND_WASM ?? fileURLToPath(new URL('../../layerblend.wasm', import.meta.url));
export const wasmModule = new WebAssembly.Module(readFileSync(wasmPath));

// A fresh instance with its own host: no state carries over between tests.
export const freshLibrary = () => load(wasmModule);
