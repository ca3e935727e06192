// The document library against the native tool, `layerblend flatten`, on
// every example and generated case: the same picture byte for byte, or
// the same refusal. Photoshop documents are read by a reader written here
// after the tool's; its messages are the tool's, word for word. The cases:
// the examples; the tool's own generated documents (twins of every blend
// key, opacity byte, group form, mask, edge, compression, solid fill, fill
// opacity, 16-bit and greyscale form; the rules no OpenRaster stack can
// express: clipping, masks on groups, pass-through below full opacity,
// Invert; stored pictures, with and without `--merged`; features that
// cannot be drawn, with and without the options; every hostile document);
// seeded random Photoshop documents (all of the above mixed) and
// OpenRaster stacks; PNG layers of every colour type and depth; and seeded
// damage to the examples. Each document is also exported as .ora after
// seeded changes, and the tool must flatten the export to the picture the
// library gives (or the export is refused for what OpenRaster cannot hold).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { joinParts, openDocument, zipParts } from '../src/documents/index.js';
import { MODE_LABELS } from '../src/modes.js';
import { freshLibrary } from './support/module.js';
import { chunk, header, makePng } from './support/png_maker.js';
import { randomOra } from './support/random_ora.js';
import { repo, toolFlatten, toolMissing } from './support/tool.js';
import { Rng } from './support/workload.js';

const lb = await freshLibrary();

// A PNG whose header states a size its data does not hold.
const headerOnlyPng = (width, height) =>
  new Uint8Array(Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header(width, height, 8, 6)), chunk('IDAT', [120, 156, 3, 0, 0, 0, 0, 1]), chunk('IEND', [])]));
const work = mkdtempSync(join(tmpdir(), 'layerblend-cases-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

// The library's picture or refusal for a file, with the tool's options.
async function libraryFlatten(bytes, name, args = []) {
  const options = { ignoreUnsupported: args.includes('--ignore-unsupported'), unknownOpAsNormal: args.includes('--unknown-op=normal'), merged: args.includes('--merged') };
  try {
    const doc = openDocument(bytes, name);
    const { image, warnings } = await doc.flatten(lb, options);
    return { picture: image, warnings, doc };
  } catch (e) {
    if (e.kind === undefined) throw e;
    return { error: e.message };
  }
}

// Asserts that the tool and the library agree on the file at `dir/name`.
// `sameWords`: refusals must be worded alike (the Photoshop reader and the
// stack rules), not only both be refusals (the zip and PNG codecs word
// their own).
async function agree(dir, name, { args = [], sameWords = true } = {}) {
  const bytes = new Uint8Array(readFileSync(join(dir, name)));
  const want = toolFlatten(name, args, dir);
  const got = await libraryFlatten(bytes, name, args);
  const what = `${name} ${args.join(' ')}`;
  if (want.error !== undefined) {
    assert.ok(got.error !== undefined, `${what}: the tool refuses it (${want.error}), the library draws it`);
    if (sameWords) assert.equal(got.error, want.error, what);
    return got;
  }
  assert.equal(got.error, undefined, `${what}: the tool draws it, the library refuses it`);
  assert.deepEqual([got.picture.width, got.picture.height], [want.picture.width, want.picture.height], what);
  assert.ok(Buffer.from(got.picture.data).equals(Buffer.from(want.picture.data)), `${what}: the pictures differ`);
  assert.deepEqual(got.warnings, want.warnings, what);
  return got;
}

// Seeded changes, then the export: the tool must flatten the exported
// .ora to the library's picture of the changed document.
async function exportAgrees(doc, rng, what, options = {}) {
  const nodes = doc.nodes;
  for (let i = 0; i < 3 && nodes.length > 0; ++i) {
    const node = nodes[rng.below(nodes.length)];
    const pick = rng.below(4);
    if (pick === 0) doc.setVisible(node.id, !node.visible);
    else if (pick === 1) doc.setMode(node.id, MODE_LABELS[rng.below(19)]);
    else if (pick === 2) doc.setOpacity(node.id, rng.below(101) / 100);
    else {
      const target = nodes[rng.below(nodes.length)];
      try {
        doc.move(node.id, target.id, ['above', 'below', 'into'][rng.below(target.isGroup ? 3 : 2)]);
      } catch (e) {
        assert.ok(e instanceof RangeError); // into itself
      }
    }
  }
  let image;
  try {
    ({ image } = await doc.flatten(lb, options));
  } catch (e) {
    // The changes may make a document the rules refuse (a mode under fill
    // opacity that fades otherwise): nothing to export.
    assert.equal(e.kind, 'BadInput', `${what}: ${e.message}`);
    return;
  }
  const file = join(work, 'export.ora');
  let bytes;
  try {
    bytes = await doc.exportOra(options);
  } catch (e) {
    // What OpenRaster cannot hold is refused, by name.
    assert.match(e.message, /cannot be written as OpenRaster: .* is (an Invert layer|clipped to the layer below it|a group with a mask|a pass-through group with a mask|a pass-through group below full opacity), which OpenRaster cannot hold/, what);
    return;
  }
  writeFileSync(file, bytes);
  const want = toolFlatten(file);
  assert.equal(want.error, undefined, `${what}: the tool refuses the export`);
  assert.ok(Buffer.from(want.picture.data).equals(Buffer.from(image.data)), `${what}: the export flattens to another picture`);
}

test('the examples, flattened and exported after changes', { skip: toolMissing }, async () => {
  const rng = new Rng(0x6578616d, 0x706c6573);
  for (const name of ['garden.ora', 'garden.psd']) {
    const { doc } = await agree(join(repo, 'examples'), name);
    for (let round = 0; round < 4; ++round) await exportAgrees(doc, rng, `${name} round ${round}`);
    // A picture added as a layer is written as a PNG of its own.
    const added = { width: 30, height: 20, data: new Uint8ClampedArray(30 * 20 * 4).map((_, i) => (i * 37) & 255) };
    doc.setMode(doc.addPicture(added, 'added', 200, 150), 'Difference');
    await exportAgrees(doc, rng, `${name} with a picture added`);
  }
});

test("the tool's generated Photoshop cases: twins, features, hostile documents", { skip: toolMissing }, async () => {
  const dir = join(work, 'psd');
  execFileSync('python3', [join(repo, 'documents/tests/make_psd_cases.py'), dir]);
  const rng = new Rng(0x74776e73, 1);
  for (const name of readdirSync(join(dir, 'twins'))) {
    const { doc } = await agree(join(dir, 'twins'), name);
    await exportAgrees(doc, rng, name);
  }
  for (const name of readdirSync(join(dir, 'ignore'))) {
    await agree(join(dir, 'ignore'), name);
    await agree(join(dir, 'ignore'), name, { args: ['--ignore-unsupported'] });
  }
  // The rules no OpenRaster stack can express (clipping, masks on groups,
  // pass-through below full opacity, Invert), and stored pictures.
  for (const name of readdirSync(join(dir, 'rules'))) {
    const { doc } = await agree(join(dir, 'rules'), name);
    await exportAgrees(doc, rng, name);
  }
  for (const name of readdirSync(join(dir, 'stored'))) {
    await agree(join(dir, 'stored'), name);
    await agree(join(dir, 'stored'), name, { args: ['--merged'] });
  }
  for (const name of readdirSync(join(dir, 'bad'))) {
    await agree(join(dir, 'bad'), name);
    // The options draw what they can.
    if (name.startsWith('feature-')) await agree(join(dir, 'bad'), name, { args: ['--ignore-unsupported'] });
    if (name.startsWith('unknown-')) await agree(join(dir, 'bad'), name, { args: ['--unknown-op=normal'] });
  }
});

test('seeded random Photoshop documents and OpenRaster stacks', { skip: toolMissing }, async () => {
  const dir = join(work, 'random');
  execFileSync('python3', [join(repo, 'web/test/support/make_random_psd.py'), dir, '25', '24']);
  const rng = new Rng(0x72616e64, 0x6f6d2121);
  for (const name of readdirSync(dir)) {
    const { doc, error } = await agree(dir, name);
    if (doc) await exportAgrees(doc, rng, name);
    if (error) await agree(dir, name, { args: ['--ignore-unsupported'] });
  }
  for (let i = 0; i < 30; ++i) {
    const { bytes, name } = randomOra(rng, i);
    writeFileSync(join(dir, name), bytes);
    const { doc } = await agree(dir, name);
    if (doc) await exportAgrees(doc, rng, name);
  }
});

test('PNG layers of every colour type, depth and interlacing, and the PNG rules at the edges', { skip: toolMissing }, async () => {
  const dir = join(work, 'png');
  mkdirSync(dir);
  const rng = new Rng(0x706e6773, 3);
  const ora = (name, png, width, height) => {
    const xml = `<image w="${width}" h="${height}"><stack><layer src="a.png" composite-op="svg:multiply"/></stack></image>`;
    writeFileSync(join(dir, name), joinParts(zipParts([{ name: 'stack.xml', data: new TextEncoder().encode(xml) }, { name: 'a.png', data: png }])));
    return name;
  };
  const cases = [];
  for (const interlace of [false, true])
    for (const [colour, depths] of [[0, [1, 2, 4, 8, 16]], [2, [8, 16]], [3, [1, 2, 4, 8]], [4, [8, 16]], [6, [8, 16]]])
      for (const depth of depths) {
        const w = 1 + rng.below(12);
        const h = 1 + rng.below(9);
        const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[colour];
        const samples = Array.from({ length: w * h * channels }, () => rng.nextLow32() & ((1 << depth) - 1));
        const before = [];
        if (colour === 3) before.push(chunk('PLTE', Array.from({ length: 9 }, (_, i) => i * 20)), chunk('tRNS', [7]));
        if (colour === 0) before.push(chunk('tRNS', [samples[0] >> 8, samples[0] & 255]));
        if (colour === 2) before.push(chunk('tRNS', samples.slice(0, 3).flatMap((v) => [v >> 8, v & 255])));
        cases.push(ora(`c${colour}-d${depth}-i${+interlace}.ora`, makePng(w, h, colour, depth, samples, { before, interlace }), w, h));
      }
  // Chunks the reader must treat as the tool does.
  const px = Array.from({ length: 4 }, (_, i) => i);
  const indexed = (...before) => makePng(4, 1, 3, 8, px, { before });
  cases.push(ora('index-past-palette.ora', indexed(chunk('PLTE', [1, 2, 3, 4, 5, 6])), 4, 1));
  cases.push(ora('two-palettes.ora', indexed(chunk('PLTE', [1, 2, 3, 4, 5, 6, 7, 8, 9]), chunk('PLTE', [9, 8, 7, 6, 5, 4, 3, 2, 1])), 4, 1));
  cases.push(ora('trns-before-palette.ora', indexed(chunk('tRNS', [9, 9]), chunk('PLTE', [1, 2, 3, 4, 5, 6, 7, 8, 9])), 4, 1));
  cases.push(ora('two-trns.ora', indexed(chunk('PLTE', [1, 2, 3, 4, 5, 6, 7, 8, 9]), chunk('tRNS', [9]), chunk('tRNS', [7])), 4, 1));
  cases.push(ora('trns-on-rgba.ora', makePng(1, 1, 6, 8, [1, 2, 3, 4], { before: [chunk('tRNS', [0, 1, 0, 2, 0, 3])] }), 1, 1));
  cases.push(ora('odd-ancillary.ora', makePng(1, 1, 6, 8, [1, 2, 3, 4], { before: [chunk('gAMA', [1]), chunk('gAMA', [0, 0, 0, 0]), chunk('t3Xt', [1])] }), 1, 1));
  for (const name of cases) await agree(dir, name, { sameWords: false });
});

test('seeded damage to the examples: the same pictures, the same refusals', { skip: toolMissing }, async () => {
  const dir = join(work, 'damage');
  mkdirSync(dir);
  const rng = new Rng(0x64616d61, 0x67652121);
  for (const example of ['garden.ora', 'garden.psd']) {
    const good = readFileSync(join(repo, 'examples', example));
    for (let i = 0; i < 40; ++i) {
      const bytes = Buffer.from(good);
      const flips = 1 + rng.below(3);
      for (let k = 0; k < flips; ++k) bytes[rng.below(bytes.length)] ^= 1 << rng.below(8);
      const name = `${i}-${example}`;
      writeFileSync(join(dir, name), bytes);
      // The Photoshop reader words its refusals as the tool; the zip and PNG
      // codecs word their own.
      await agree(dir, name, { sameWords: example.endsWith('.psd') });
    }
  }
});

test('OpenRaster refusals: the stack rules worded as the tool words them', { skip: toolMissing }, async () => {
  const dir = join(work, 'ora');
  mkdirSync(dir);
  const png = makePng(2, 2, 6, 8, Array.from({ length: 16 }, (_, i) => i * 9));
  const write = (name, xml, files = { 'a.png': png }) => {
    const entries = [{ name: 'stack.xml', data: new TextEncoder().encode(xml) }, ...Object.entries(files).map(([n, data]) => ({ name: n, data }))];
    writeFileSync(join(dir, name), joinParts(zipParts(entries)));
    return name;
  };
  const image = (body, attrs = 'w="4" h="3"') => `<?xml version="1.0"?><image ${attrs}><stack>${body}</stack></image>`;
  const rules = [
    write('opacity-2.ora', image('<layer src="a.png" name="shadow" opacity="2"/>')),
    write('opacity-text.ora', image('<layer src="a.png" opacity="half"/>')),
    write('opacity-trailing.ora', image('<layer src="a.png" opacity="0.5 "/>')),
    write('unknown-op.ora', image('<layer src="a.png" composite-op="svg:dst-in"/>')),
    write('x-text.ora', image('<layer src="a.png" x="1.5"/>')),
    write('x-range.ora', image('<layer src="a.png" x="2000000000"/>')),
    write('visibility.ora', image('<layer src="a.png" visibility="none"/>')),
    write('no-src.ora', image('<layer name="a"/>')),
    write('missing-layer.ora', image('<layer src="b.png"/>')),
    write('dot-dot.ora', image('<layer src="../a.png"/>')),
    write('absolute.ora', image('<layer src="/a.png"/>')),
    write('backslash.ora', image('<layer src="data\\a.png"/>')),
    write('no-size.ora', image('<layer src="a.png"/>', 'w="4"')),
    write('empty-size.ora', image('<layer src="a.png"/>', 'w="0" h="3"')),
    write('root.ora', '<stack><layer src="a.png"/></stack>'),
    write('two-stacks.ora', '<image w="4" h="3"><stack/><stack/></image>'),
    write('no-stack.ora', '<image w="4" h="3"/>'),
    write('other-element.ora', image('<text/>')),
    write('too-deep.ora', image(`${'<stack>'.repeat(70)}<layer src="a.png"/>${'</stack>'.repeat(70)}`)),
    write('no-stack-xml.ora', '', {}),
    // Refused from its header, before its (missing) rows are inflated.
    write('layer-too-big.ora', image('<layer src="big.png"/>'), { 'big.png': headerOnlyPng(9000, 8000) }),
  ];
  for (const name of rules) await agree(dir, name, { sameWords: !['no-stack-xml.ora'].includes(name) });
  await agree(dir, 'unknown-op.ora', { args: ['--unknown-op=normal'] });
  // Damage the codecs word their own way: refused by both.
  const codecs = [
    write('xml-broken.ora', '<image w="4" h="3"><stack><layer src="a.png"></stack></image>'),
    write('png-crc.ora', image('<layer src="a.png"/>'), { 'a.png': Uint8Array.from(png, (v, i) => (i === 20 ? v ^ 1 : v)) }),
  ];
  for (const name of codecs) await agree(dir, name, { sameWords: false });
});
