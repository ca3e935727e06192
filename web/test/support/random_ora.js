// Seeded random OpenRaster stacks for the comparison with the layerblend
// tool: nested groups with offsets, layers past every edge, every
// composite-op, opacities and coordinates written in the forms stack.xml
// allows, hidden layers and groups, and layer PNGs of every colour type.
import { OP_NAMES } from '../../src/modes.js';
import { joinParts, zipParts } from '../../src/documents/index.js';
import { chunk, makePng } from './png_maker.js';

const OPACITIES = ['1', '0', '0.5', '.25', '1e-1', '0.6', '0.333', ' 0.75', '+0.9', '0x.8p0', '1.0', '0.0000001'];

function picture(rng, width, height) {
  const kind = rng.below(5);
  if (kind === 0) {
    // Indexed, with palette alpha.
    const entries = 1 + rng.below(16);
    const palette = Array.from({ length: 3 * entries }, () => rng.nextLow32() & 0xff);
    const samples = Array.from({ length: width * height }, () => rng.below(entries));
    return makePng(width, height, 3, 8, samples, { before: [chunk('PLTE', palette), chunk('tRNS', [0, 128, 255])] });
  }
  const [colour, depth] = [[6, 8], [6, 16], [2, 8], [4, 8]][kind - 1];
  const channels = { 2: 3, 4: 2, 6: 4 }[colour];
  const samples = Array.from({ length: width * height * channels }, () => {
    const pick = rng.below(6);
    const v = pick === 0 ? 0 : pick === 1 ? (1 << depth) - 1 : rng.nextLow32() & ((1 << depth) - 1);
    return v;
  });
  return makePng(width, height, colour, depth, samples, { interlace: rng.oneIn(4) });
}

// {bytes, name}: one random .ora.
export function randomOra(rng, index) {
  const width = 4 + rng.below(20);
  const height = 4 + rng.below(16);
  const files = [];
  const lines = [];
  const node = (depth, indent) => {
    const attrs = [];
    if (rng.oneIn(2)) attrs.push(`x="${rng.between(-6, width)}"`);
    if (rng.oneIn(2)) attrs.push(`y="${rng.oneIn(5) ? ' ' : ''}${rng.between(-6, height)}"`);
    if (rng.oneIn(2)) attrs.push(`opacity="${OPACITIES[rng.below(OPACITIES.length)]}"`);
    if (rng.oneIn(7)) attrs.push('visibility="hidden"');
    if (rng.oneIn(4)) attrs.push('visibility="visible"');
    if (!rng.oneIn(5)) attrs.push(`composite-op="${OP_NAMES[rng.below(19)]}"`);
    if (depth < 3 && rng.oneIn(4)) {
      lines.push(`${indent}<stack ${attrs.join(' ')}>`);
      for (let i = 1 + rng.below(3); i > 0; --i) node(depth + 1, `${indent}  `);
      lines.push(`${indent}</stack>`);
    } else {
      const src = `data/layer${files.length}.png`;
      files.push({ name: src, data: picture(rng, 1 + rng.below(width + 8), 1 + rng.below(height + 8)) });
      lines.push(`${indent}<layer src="${rng.oneIn(6) ? `./${src}` : src}" ${attrs.join(' ')}/>`);
    }
  };
  for (let i = 1 + rng.below(6); i > 0; --i) node(0, '    ');
  const xml = `<?xml version="1.0" encoding="UTF-8"?>\n<image w="${width}" h="${height}">\n  <stack>\n${lines.join('\n')}\n  </stack>\n</image>\n`;
  const text = new TextEncoder();
  const bytes = joinParts(zipParts([{ name: 'mimetype', data: text.encode('image/openraster') }, { name: 'stack.xml', data: text.encode(xml) }, ...files]));
  return { bytes, name: `random-${index}.ora` };
}
