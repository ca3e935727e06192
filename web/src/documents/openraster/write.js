// A stack written as an OpenRaster file: stack.xml and one PNG per layer,
// so that `layerblend flatten` of the file gives the picture the stack
// flattens to here. Opacities are written as the exact value of their
// single-precision number, which reads back to the same number.
import { OP_NAMES } from '../../modes.js';
import { joinParts, zipParts } from '../zip/write.js';
import { encodePng } from '../png/encode.js';

const escape = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

// `stack`: {width, height, root} with nodes {isGroup, name, x, y, opacity,
// visible, mode, children (bottom first)}; `pngOf(node)`: an async
// function giving a layer's PNG bytes. Returns the file's bytes.
export async function writeOra(stack, pngOf) {
  const files = [];
  const lines = [];
  const names = new Set();
  const fileName = (node) => {
    const base = (node.name || 'layer').replace(/[^\w.-]+/g, '_').slice(0, 60) || 'layer';
    let name = `data/${base}.png`;
    for (let k = 2; names.has(name); ++k) name = `data/${base}-${k}.png`;
    names.add(name);
    return name;
  };
  const attrs = (node) => {
    const a = [`name="${escape(node.name ?? '')}"`, `x="${node.x}"`, `y="${node.y}"`];
    if (node.opacity !== 1) a.push(`opacity="${Math.fround(node.opacity)}"`);
    if (!node.visible) a.push('visibility="hidden"');
    a.push(`composite-op="${OP_NAMES[node.mode >= 0 && node.mode <= 18 ? node.mode : 0]}"`);
    return a.join(' ');
  };
  const write = async (group, indent) => {
    // stack.xml lists the topmost first.
    for (let i = group.children.length - 1; i >= 0; --i) {
      const node = group.children[i];
      if (node.isGroup) {
        lines.push(`${indent}<stack ${attrs(node)}>`);
        await write(node, `${indent}  `);
        lines.push(`${indent}</stack>`);
      } else {
        const src = fileName(node);
        files.push({ name: src, data: await pngOf(node) });
        lines.push(`${indent}<layer src="${escape(src)}" ${attrs(node)}/>`);
      }
    }
  };
  await write(stack.root, '    ');
  const xml = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    `<image version="0.0.5" w="${stack.width}" h="${stack.height}">`,
    '  <stack>',
    ...lines,
    '  </stack>',
    '</image>',
    '',
  ].join('\n');
  const text = new TextEncoder();
  return joinParts(zipParts([{ name: 'mimetype', data: text.encode('image/openraster') }, { name: 'stack.xml', data: text.encode(xml) }, ...files]));
}

export { encodePng };
