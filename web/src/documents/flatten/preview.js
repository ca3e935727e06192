// Small previews of a document: every layer point-sampled at 1 / scale
// (the preview's pixel (i, j) is the image's pixel (i x scale, j x
// scale)), then flattened with the same rules and calls as the full
// picture. Blending works pixel by pixel, so a preview is the full picture
// sampled, except where a layer or group edge falls between samples.
import { flattenStack } from './flatten.js';

const ceilDiv = (a, k) => Math.ceil(a / k);

// The scale that brings the image within `size` pixels a side.
export function previewScale(width, height, size) {
  return Math.max(1, Math.ceil(Math.max(width, height) / size));
}

function sample(picture, offsetX, offsetY, width, height, k) {
  const data = new Uint8ClampedArray(width * height * 4);
  const src = new Uint32Array(picture.data.buffer, picture.data.byteOffset, picture.width * picture.height);
  const out = new Uint32Array(data.buffer);
  for (let j = 0; j < height; ++j) {
    const row = (j * k + offsetY) * picture.width + offsetX;
    for (let i = 0; i < width; ++i) out[j * width + i] = src[row + i * k];
  }
  return { width, height, data };
}

// A mask's values sampled the same way.
function sampleMask(m, k) {
  const left = ceilDiv(m.left, k);
  const top = ceilDiv(m.top, k);
  const width = Math.max(0, ceilDiv(m.left + m.width, k) - left);
  const height = Math.max(0, ceilDiv(m.top + m.height, k) - top);
  const values = new Uint8Array(width * height);
  for (let j = 0; j < height; ++j)
    for (let i = 0; i < width; ++i) values[j * width + i] = m.values[((top + j) * k - m.top) * m.width + (left + i) * k - m.left];
  return { left, top, width, height, outside: m.outside, values };
}

// The preview of a prepared stack (prepare.js) at 1 / k: `pixels(node)`
// gives a layer's full pixels and `mask(node)` a node's mask values;
// previews of them are kept in `cache` across calls.
export function previewFlatten(stack, pixels, mask, lb, k, limits, cache = new Map()) {
  const map = (group, dx, dy) => ({
    ...group,
    x: 0,
    y: 0,
    children: group.children.map((node) => {
      const x = dx + node.x;
      const y = dy + node.y;
      if (node.isGroup) return map(node, x, y);
      if (!(node.width > 0 && node.height > 0)) return { ...node, x: 0, y: 0 };
      // The samples that fall on the layer: columns x <= i k < x + w.
      const left = ceilDiv(x, k);
      const top = ceilDiv(y, k);
      const width = Math.max(0, ceilDiv(x + node.width, k) - left);
      const height = Math.max(0, ceilDiv(y + node.height, k) - top);
      const has = width > 0 && height > 0; // else no sample falls on it: it draws nothing
      return { ...node, x: left, y: top, width: has ? width : 0, height: has ? height : 0, preview: { left, top, x, y, width, height } };
    }),
  });
  const root = map(stack.root, 0, 0);
  const source = (n) => (n.psd ? `record ${n.psd.record}` : n.src);
  const kept = (key, make) => {
    let p = cache.get(key);
    if (p === undefined) {
      p = make();
      cache.set(key, p);
    }
    return p;
  };
  const layers = {
    size: (n) => ({ width: n.width, height: n.height }),
    decode: (n) => {
      const { left, top, x, y, width, height } = n.preview;
      return kept(`${source(n)}@${k},${x},${y}`, () => sample(pixels(n), left * k - x, top * k - y, width, height, k));
    },
    mask: (n) => kept(`mask ${source(n)}@${k}`, () => sampleMask(mask(n), k)),
    describe: (n) => n.src,
  };
  return flattenStack({ ...stack, width: ceilDiv(stack.width, k), height: ceilDiv(stack.height, k), root }, layers, lb, { limits });
}
