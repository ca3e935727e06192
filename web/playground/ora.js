// OpenRaster (.ora) files in the page: a small zip reader and the flattening
// rules of the layerblend tool (layerblend flatten), done with the library's
// CompositeLayers and ScaleAlpha through the JavaScript API.
import { intersect, union } from '../src/rects.js';
import { inflate } from './codec.js';

// The entries of a zip archive: name -> async () => bytes. Stored and
// deflated entries only, as OpenRaster writers make them.
export function readZip(bytes) {
  const dv = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let end = bytes.length - 22;
  while (end >= 0 && dv.getUint32(end, true) !== 0x06054b50) --end;
  if (end < 0) throw new Error('not a zip archive');
  const count = dv.getUint16(end + 10, true);
  let at = dv.getUint32(end + 16, true);
  const entries = new Map();
  for (let i = 0; i < count; ++i) {
    if (dv.getUint32(at, true) !== 0x02014b50) throw new Error('corrupt zip directory');
    const method = dv.getUint16(at + 10, true);
    const compressed = dv.getUint32(at + 20, true);
    const nameLength = dv.getUint16(at + 28, true);
    const extra = dv.getUint16(at + 30, true);
    const comment = dv.getUint16(at + 32, true);
    const local = dv.getUint32(at + 42, true);
    const name = new TextDecoder().decode(bytes.subarray(at + 46, at + 46 + nameLength));
    at += 46 + nameLength + extra + comment;
    entries.set(name, async () => {
      if (dv.getUint32(local, true) !== 0x04034b50) throw new Error(`corrupt zip entry ${name}`);
      const start = local + 30 + dv.getUint16(local + 26, true) + dv.getUint16(local + 28, true);
      const data = bytes.subarray(start, start + compressed);
      if (method === 0) return data;
      if (method === 8) return inflate(data, true);
      throw new Error(`zip entry ${name}: unsupported compression ${method}`);
    });
  }
  return entries;
}

// stack.xml as a tree of {tag, attrs, children}; only the elements
// OpenRaster uses (image, stack, layer) matter here.
export function parseStackXml(text) {
  const root = { tag: '#root', attrs: {}, children: [] };
  const open = [root];
  for (const [, close, tag, body, selfClose] of text.matchAll(/<(\/?)([A-Za-z][\w:.-]*)([^>]*?)(\/?)>/g)) {
    if (close) {
      if (open.length > 1) open.pop();
      continue;
    }
    const attrs = {};
    for (const [, k, , v1, v2] of body.matchAll(/([\w:.-]+)\s*=\s*("([^"]*)"|'([^']*)')/g))
      attrs[k] = (v1 ?? v2).replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&amp;/g, '&');
    const node = { tag, attrs, children: [] };
    open.at(-1).children.push(node);
    if (!selfClose) open.push(node);
  }
  const image = root.children.find((n) => n.tag === 'image');
  if (!image) throw new Error('stack.xml has no <image>');
  return image;
}

// The flattened picture of an .ora file, as the tool flattens it: layers
// topmost first in stack.xml; hidden ones skipped; opacity through
// ScaleAlpha; a group flattened first onto a canvas covering its visible
// contents within the image, then laid on as one layer; every layer cut to
// the image.
export async function flattenOra(lb, bytes, decodePicture) {
  const entries = readZip(bytes);
  const stackXml = entries.get('stack.xml');
  if (!stackXml) throw new Error('no stack.xml in the archive');
  const image = parseStackXml(new TextDecoder().decode(await stackXml()));
  const width = parseInt(image.attrs.w, 10);
  const height = parseInt(image.attrs.h, 10);
  const imageRect = { x: 0, y: 0, width, height };
  const top = image.children.find((n) => n.tag === 'stack');
  const visible = (n) => (n.attrs.visibility ?? 'visible') !== 'hidden';
  const num = (v, d) => (v === undefined ? d : Number(v));

  // Decodes every visible layer and places it (a group's x, y add to its
  // contents'); returns nodes with their rectangles.
  async function place(stack, ox, oy) {
    const out = [];
    for (const n of stack.children) {
      if (!visible(n)) continue;
      const x = ox + num(n.attrs.x, 0);
      const y = oy + num(n.attrs.y, 0);
      if (n.tag === 'layer') {
        const file = entries.get(n.attrs.src);
        if (!file) throw new Error(`layer file ${n.attrs.src} is missing`);
        const pixels = await decodePicture(await file());
        out.push({ node: n, pixels, x, y, rect: { x, y, width: pixels.width, height: pixels.height } });
      } else if (n.tag === 'stack') {
        const children = await place(n, x, y);
        out.push({ node: n, children, rect: intersect(union(children.map((c) => c.rect)), imageRect) });
      }
    }
    return out;
  }
  function flatten(placed, region) {
    const layers = [];
    for (const p of [...placed].reverse()) {
      const mode = p.node.attrs['composite-op'] ?? 'svg:src-over';
      const opacity = Math.fround(num(p.node.attrs.opacity, 1));
      if (p.children) {
        if (p.rect.width <= 0 || p.rect.height <= 0) continue;
        layers.push({ pixels: flatten(p.children, p.rect), x: p.rect.x, y: p.rect.y, mode, opacity });
      } else {
        layers.push({ pixels: p.pixels, x: p.x, y: p.y, mode, opacity });
      }
    }
    return lb.compositeLayers(layers, { region });
  }
  return flatten(top ? await place(top, 0, 0) : [], imageRect);
}
