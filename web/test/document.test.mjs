// The document library's own behaviour, without the tool: changes to a
// document and what they refuse, previews against the full picture, and a
// flatten stopped between layers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { DocumentError, ErrorKind, PASS_THROUGH, joinParts, openDocument, pictureDocument, previewFlatten, zipParts } from '../src/documents/index.js';
import { freshLibrary } from './support/module.js';
import { makePng } from './support/png_maker.js';
import { repo } from './support/tool.js';

const lb = await freshLibrary();
const garden = (ext) => openDocument(new Uint8Array(readFileSync(`${repo}/examples/garden.${ext}`)), `garden.${ext}`);
const names = (group) => [...group.children].reverse().map((n) => (n.isGroup ? `${n.name}(${names(n)})` : n.name)).join(' ');

test('changes: order, visibility, mode and opacity, and what they refuse', async () => {
  const doc = garden('ora');
  assert.equal(names(doc.stack.root), 'note tint shadow glow(haze rays) hills sun sky');
  const id = (name) => doc.nodes.find((n) => n.name === name).id;
  doc.move(id('sun'), id('glow'), 'into');
  doc.move(id('note'), id('sky'), 'below');
  doc.move(id('tint'), id('haze'), 'above');
  assert.equal(names(doc.stack.root), 'shadow glow(sun tint haze rays) hills sky note');
  assert.throws(() => doc.move(id('glow'), id('haze'), 'above'), /a group cannot go inside itself/);
  assert.throws(() => doc.move(id('sky'), id('hills'), 'into'), /is not a group/);
  assert.throws(() => doc.move(id('sky'), id('hills'), 'beside'), RangeError);
  assert.throws(() => doc.setOpacity(id('sky'), 1.5), RangeError);
  assert.throws(() => doc.setOpacity(id('sky'), '0.5'), TypeError);
  assert.throws(() => doc.setMode(id('sky'), 'Vivid Light'), /unknown blend mode 'Vivid Light'/);
  assert.throws(() => doc.setMode(id('glow'), PASS_THROUGH), /only a group of a Photoshop document passes through/);
  assert.throws(() => doc.setVisible(id('sky'), 'no'), TypeError);
  assert.throws(() => doc.node(99), (e) => e instanceof DocumentError && e.kind === ErrorKind.Argument);
  doc.setMode(id('hills'), 'Color Dodge');
  assert.equal(doc.node(id('hills')).op, 'svg:color-dodge');
  // A Photoshop group passes through again, and is listed so; moved out of
  // its place, a clipped layer loses its base, which the rules note.
  const psd = garden('psd');
  const glow = psd.nodes.find((n) => n.name === 'glow');
  psd.setMode(glow.id, PASS_THROUGH);
  assert.equal(glow.op, 'Pass Through');
  const prepared = (d) => d.flattenStack().stack.root.children.find((n) => n.name === 'glow');
  assert.equal(prepared(psd).passThrough, true);
  psd.setMode(glow.id, 'Addition');
  assert.deepEqual([glow.op, glow.mode, prepared(psd).passThrough], ['Linear Dodge (Add)', 16, false]);
  const lb2 = await freshLibrary();
  const sky = psd.nodes.find((n) => n.name === 'sky');
  sky.clipped = true; // as if its record said so: at the bottom, it has no base
  assert.throws(() => psd.flattenStack(), /layer 'sky' \(record 1\): clipping mask without a base: not supported \(ignoreUnsupported draws the layer unclipped; merged writes the picture stored in the file\)/);
  const { warnings } = await psd.flatten(lb2, { ignoreUnsupported: true });
  assert.match(warnings.at(-1), /clipping mask without a base ignored on 1 layer: layer 'sky' \(record 1\) \(flatten draws the layer unclipped\)/);
});

test('previews: at scale 1 the picture itself; at scale k the picture sampled where no edge falls between samples', async () => {
  const doc = garden('psd');
  const { image } = await doc.flatten(lb);
  const { stack } = doc.flattenStack();
  const same = await previewFlatten(stack, (n) => doc.pixels(n), (n) => doc.mask(n), lb, 1, doc.limits);
  assert.ok(Buffer.from(same.data).equals(Buffer.from(image.data)));
  // Two layers whose edges lie on multiples of 3.
  const k = 3;
  const pic = (w, h, seed) => ({ width: w, height: h, data: new Uint8ClampedArray(w * h * 4).map((_, i) => (i * seed) % 251) });
  const two = pictureDocument(pic(30, 21, 7), 'base');
  two.setMode(two.addPicture(pic(12, 9, 13), 'top', 6, 3), 'Hard Light');
  two.setOpacity(two.nodes[0].id, 0.6);
  const full = (await two.flatten(lb)).image;
  const small = await previewFlatten(two.flattenStack().stack, (n) => two.pixels(n), (n) => two.mask(n), lb, k, two.limits);
  assert.deepEqual([small.width, small.height], [10, 7]);
  for (let y = 0; y < small.height; ++y)
    for (let x = 0; x < small.width; ++x) {
      const a = 4 * (y * small.width + x);
      const b = 4 * (y * k * full.width + x * k);
      assert.deepEqual([...small.data.subarray(a, a + 4)], [...full.data.subarray(b, b + 4)], `${x}, ${y}`);
    }
});

test('a flatten stops between layers when its step says so, and the document stays usable', async () => {
  const doc = garden('ora');
  let steps = 0;
  const stop = async () => {
    if (++steps === 3) throw new DocumentError(ErrorKind.Cancelled, 'cancelled');
  };
  await assert.rejects(doc.flatten(lb, { step: stop }), (e) => e.kind === ErrorKind.Cancelled);
  const { image } = await doc.flatten(lb);
  assert.deepEqual([image.width, image.height], [240, 160]);
  assert.ok(doc.decodedBytes > 0);
  doc.forget();
  assert.equal(doc.decodedBytes, 0);
});

test('openDocument refuses what is not a document, naming it', () => {
  assert.throws(() => openDocument('garden.ora', 'garden.ora'), TypeError);
  assert.throws(() => openDocument(new Uint8Array(10), 'ten.bin'), /ten.bin: not a valid OpenRaster \(zip\) file \(no end of central directory/);
  const png = makePng(1, 1, 6, 8, [1, 2, 3, 4]);
  const ora = (entries) => joinParts(zipParts(entries.map(([name, data]) => ({ name, data: typeof data === 'string' ? new TextEncoder().encode(data) : data }))));
  const good = ora([['stack.xml', '<image w="1" h="1"><stack><layer src="a.png"/></stack></image>'], ['a.png', png]]);
  openDocument(good, 'good.ora');
  // A zip entry with a flipped byte: its CRC, named.
  const flipped = Uint8Array.from(good);
  flipped[good.indexOf(0x89) + png.length - 16] ^= 1; // inside the PNG's image data
  const doc = openDocument(flipped, 'flipped.ora');
  assert.throws(() => doc.pixels(doc.nodes[0]), /flipped.ora:a.png: corrupt zip entry \(CRC error\)/);
  // A damaged central directory.
  const cut = good.subarray(0, good.length - 30);
  assert.throws(() => openDocument(cut, 'cut.ora'), /cut.ora: not a valid OpenRaster \(zip\) file/);
  const moved = Uint8Array.from(good);
  new DataView(moved.buffer).setUint32(moved.length - 6, 5, true);
  assert.throws(() => openDocument(moved, 'moved.ora'), /moved.ora: not a valid OpenRaster \(zip\) file \(central directory entry 1 of 2 is damaged\)/);
  assert.throws(() => openDocument(ora([['a.png', png]]), 'bare.ora'), /bare.ora:stack.xml: no such file in the archive/);
});
