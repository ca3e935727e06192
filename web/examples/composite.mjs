// Two layers composited in node by the WebAssembly build, exactly as a page
// in the browser would: an opaque grey square and a red dot multiplied onto
// it at half opacity.
//
//   node web/examples/composite.mjs
import { load } from '../src/layerblend.js';

const lb = await load();  // layerblend.wasm beside the package
const grey = { width: 4, height: 4, data: Uint8ClampedArray.from({ length: 64 }, (_, i) => (i % 4 === 3 ? 255 : 200)) };
const dot = { width: 1, height: 1, data: new Uint8ClampedArray([255, 0, 0, 255]) };
const flat = lb.compositeLayers([
  { pixels: grey, x: 0, y: 0 },
  { pixels: dot, x: 1, y: 2, mode: 'svg:multiply', opacity: 0.5 },
]);
const at = (x, y) => Array.from(flat.data.subarray((y * flat.width + x) * 4, (y * flat.width + x) * 4 + 4));
console.log(`${flat.width} x ${flat.height}; (0, 0) is ${at(0, 0)}, the dot at (1, 2) is ${at(1, 2)}`);
