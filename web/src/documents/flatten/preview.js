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

// The preview of a stack to flatten (from flattenRules) at 1 / k:
// `pixels(node)` gives a layer's full pixels; previews of them are kept in
// `cache` (by the node's source) across calls.
export function previewFlatten(stack, pixels, lb, k, limits, cache = new Map()) {
  const map = (group, dx, dy) => ({
    ...group,
    x: 0,
    y: 0,
    children: group.children.flatMap((node) => {
      const x = dx + node.x;
      const y = dy + node.y;
      if (node.isGroup) return [map(node, x, y)];
      // The samples that fall on the layer: columns x <= i k < x + w.
      const left = ceilDiv(x, k);
      const top = ceilDiv(y, k);
      const width = Math.max(0, ceilDiv(x + node.width, k) - left);
      const height = Math.max(0, ceilDiv(y + node.height, k) - top);
      if (width === 0 || height === 0 || !node.visible) return [];
      return [{ ...node, x: left, y: top, width, height, preview: { left, top, x, y, width, height } }];
    }),
  });
  const root = map(stack.root, 0, 0);
  const layers = {
    size: (n) => ({ width: n.width, height: n.height }),
    decode: (n) => {
      const key = `${n.psd ? `record ${n.psd.record}` : n.src}@${k},${n.preview.x},${n.preview.y}`;
      let p = cache.get(key);
      if (p === undefined) {
        const { left, top, x, y, width, height } = n.preview;
        p = sample(pixels(n), left * k - x, top * k - y, width, height, k);
        cache.set(key, p);
      }
      return p;
    },
    describe: (n) => n.src,
  };
  return flattenStack({ ...stack, width: ceilDiv(stack.width, k), height: ceilDiv(stack.height, k), root }, layers, lb, { limits });
}
