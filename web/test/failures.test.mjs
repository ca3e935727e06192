// Every failure the library raises, through the JavaScript host: the
// LayerblendError that reaches the caller has the exception type name and
// the exact message, and the call leaves no tracked block, no live handle
// and no stack behind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LayerblendError } from '../src/layerblend.js';
import { freshLibrary } from './support/module.js';

const lb = await freshLibrary();
const h = lb.host;
const e = lb.entries;

const RESTRICTED_ADVICE =
  'ReadWriteBuffers are restricted to only read & write the element at the job index. You can use double ' +
  'buffering strategies to avoid race conditions due to reading & writing in parallel to the same elements from a job.';

// Host memory for one case, freed afterwards.
function scope(f) {
  const blocks = [];
  const views = [];
  const s = {
    block(bytes) {
      const at = h.allocate(bytes);
      blocks.push(at);
      return at;
    },
    words(values, set = 'setInt32') {
      const at = s.block(4 * values.length);
      values.forEach((v, i) => h.dv[set](at + 4 * i, v, true));
      return at;
    },
    view(buffer, length, min, max) {
      const v = h.makeView(buffer, length, min, max);
      views.push(v);
      return v;
    },
    // layerPixels, layerRects, layerBlendModes and the result record of
    // CompositeLayers from [address, [x, y, w, h], mode] rows, with more
    // rects or fewer modes where a case asks.
    stack(layers, { extraRects = [], modes } = {}) {
      const addresses = s.block(8 * Math.max(layers.length, 1));
      layers.forEach(([a], i) => h.dv.setBigUint64(addresses + 8 * i, BigInt(a), true));
      const rectList = [...layers.map(([, r]) => r), ...extraRects];
      const rects = s.words(rectList.flat().length ? rectList.flat() : [0]);
      const modeList = modes ?? layers.map(([, , m]) => m);
      const modeAt = s.words(modeList.length ? modeList : [0]);
      return [s.view(addresses, layers.length), s.view(rects, rectList.length), s.view(modeAt, modeList.length), s.block(48)];
    },
  };
  try {
    return f(s);
  } finally {
    views.forEach((v) => h.disposeView(v));
    blocks.forEach((b) => h.free(b));
  }
}

function expectFailure(call, typeName, message) {
  const stack = h.stackPointer.value;
  assert.throws(call, (err) => {
    assert.ok(err instanceof LayerblendError, `a LayerblendError, not ${err}`);
    assert.ok(err instanceof Error);
    assert.equal(err.typeName, typeName);
    assert.equal(err.message, message);
    return true;
  });
  assert.equal(h.liveBlocks, 0, 'no tracked block left');
  assert.equal(h.liveHandles, 0, 'no handle left');
  assert.equal(h.stackPointer.value, stack, 'the stack pointer is back');
}

const opaque = (r, g, b) => (r | (g << 8) | (b << 16) | (255 << 24)) >>> 0;

const CASES = [
  {
    name: 'CompositeLayers of no layers at all',
    type: 'System.IndexOutOfRangeException',
    message: "Index 0 is out of range of '0' Length.",
    run: (s) => h.call(e.Compositing_CompositeLayers, ...s.stack([])),
  },
  {
    name: 'CompositeLayers with a negative canvas area',
    type: 'System.ArgumentOutOfRangeException',
    message: 'lengthLength must be >= 0',
    run: (s) => h.call(e.Compositing_CompositeLayers, ...s.stack([], { extraRects: [[1, 2, -2, 2]] })),
  },
  {
    name: 'CompositeLayers inside a host job',
    type: 'System.InvalidOperationException',
    message: 'Jobs can only create Temp memory',
    run: (s) => h.runAsJob(() => h.call(e.Compositing_CompositeLayers, ...s.stack([[s.words([opaque(1, 2, 3)]), [0, 0, 1, 1], 0]]))),
  },
  {
    name: 'CompositeLayers when the host has no memory for the canvas',
    type: 'System.ArgumentNullException',
    message: 'destination',
    run: (s) => {
      const args = s.stack([[s.words([opaque(1, 2, 3)]), [0, 0, 1, 1], 0]]);
      h.failNext = true;
      h.call(e.Compositing_CompositeLayers, ...args);
    },
  },
  {
    name: 'CompositeLayers with fewer blend modes than layers, the missing one empty',
    type: 'System.IndexOutOfRangeException',
    message: "Index 1 is out of range of '1' Length.",
    run: (s) => {
      const px = s.words([opaque(1, 2, 3)]);
      h.call(e.Compositing_CompositeLayers, ...s.stack([[px, [0, 0, 1, 1], 0], [0, [0, 0, 0, 0], 0]], { modes: [0] }));
    },
  },
  {
    name: 'CompositeLayers with a null pixel address for a non-empty layer',
    type: 'System.ArgumentNullException',
    message: 'layerPixels',
    run: (s) => h.call(e.Compositing_CompositeLayers, ...s.stack([[0, [0, 0, 2, 2], 1]])),
  },
  {
    name: 'CompositeLayers whose layerRects the host refuses to read',
    type: 'System.InvalidOperationException',
    message: 'The container has been declared as [WriteOnly], but you are reading from it.',
    run: (s) => {
      const args = s.stack([[s.words([opaque(1, 2, 3)]), [0, 0, 1, 1], 0]]);
      h.forbidRead(args[1]);
      h.call(e.Compositing_CompositeLayers, ...args);
    },
  },
  {
    name: 'Bounds on a view narrowed to one job index',
    type: 'System.IndexOutOfRangeException',
    message: `Index 0 is out of restricted IJobParallelFor range [3...3] in ReadWriteBuffer.\n${RESTRICTED_ADVICE}`,
    run: (s) => h.call(e.RectUtils_Bounds, s.view(s.words(new Array(40).fill(1)), 10, 3, 3), s.block(16)),
  },
  {
    name: 'IsFullyTransparent reaching past a narrowed view',
    type: 'System.IndexOutOfRangeException',
    message: `Index 3 is out of restricted IJobParallelFor range [0...2] in ReadWriteBuffer.\n${RESTRICTED_ADVICE}`,
    run: (s) => h.call(e.PixelBufferUtils_IsFullyTransparent, s.view(s.words([0x00ffffff, 0, 0, 0, 0]), 5, 0, 2)),
  },
  {
    name: 'ScaleAlpha on pixels the host refuses to write',
    type: 'System.InvalidOperationException',
    message: 'The container has been declared as [ReadOnly], but you are writing to it.',
    run: (s) => {
      const v = s.view(s.words([opaque(9, 9, 9)]), 1);
      h.forbidWrite(v);
      h.call(e.PixelBufferUtils_ScaleAlpha, v, 0.5);
    },
  },
  {
    name: 'FlipVertically with a negative length',
    type: 'System.ArgumentOutOfRangeException',
    message: 'lengthLength must be >= 0',
    run: (s) => h.call(e.PixelBufferUtils_FlipVertically, s.block(16), -1, s.words([2, 2])),
  },
  {
    name: 'FlipVertically of an image that is not length pixels',
    type: 'System.ArgumentOutOfRangeException',
    message: 'width 3 and height 2 must be >= 0 and their product must equal length 5',
    run: (s) => h.call(e.PixelBufferUtils_FlipVertically, s.block(32), 5, s.words([3, 2])),
  },
  {
    name: 'FlipVertically inside a host job',
    type: 'System.InvalidOperationException',
    message: 'Jobs can only create Temp memory',
    run: (s) => h.runAsJob(() => h.call(e.PixelBufferUtils_FlipVertically, s.block(16), 4, s.words([2, 2]))),
  },
  {
    name: 'FlipVertically of a null image',
    type: 'System.ArgumentNullException',
    message: 'destination',
    run: (s) => h.call(e.PixelBufferUtils_FlipVertically, 0, 4, s.words([2, 2])),
  },
  {
    name: 'FlipVertically when the host has no memory for the scratch copy',
    type: 'System.ArgumentNullException',
    message: 'source',
    run: (s) => {
      const size = s.words([2, 2]);
      h.failNext = true;
      h.call(e.PixelBufferUtils_FlipVertically, s.block(16), 4, size);
    },
  },
];

for (const c of CASES) {
  test(c.name, () => {
    scope((s) => expectFailure(() => c.run(s), c.type, c.message));
    assert.equal(h.failNext, false, 'an injected allocation failure was used up');
  });
}

test("a failure raised by the host's own check after the canvas was made leaves nothing behind", () => {
  // The modes' view is read after the canvas is allocated; its handle was
  // retired, so the fast test fails and the host's check refuses. The
  // library cannot give the canvas back on the host's failure; the host
  // reclaims it.
  scope((s) => {
    const args = s.stack([[s.words([opaque(1, 2, 3)]), [0, 0, 1, 1], 0]]);
    h.disposeView(args[2]);
    expectFailure(
      () => h.call(e.Compositing_CompositeLayers, ...args),
      'System.ObjectDisposedException',
      'The container has been deallocated, it is not allowed to access it',
    );
  });
});

test('thousands of failures in a row leave the stack where it was and the library working', () => {
  const stack = h.stackPointer.value;
  for (let i = 0; i < 20000; ++i) {
    try {
      scope((s) => h.call(e.Compositing_CompositeLayers, ...s.stack([])));
      assert.fail('no failure');
    } catch (err) {
      if (!(err instanceof LayerblendError)) throw err;
    }
  }
  assert.equal(h.stackPointer.value, stack);
  assert.deepEqual(lb.blendPixel('Normal', [200, 200, 200, 255], [100, 100, 100, 128]), [149, 149, 149, 255]);
  assert.equal(h.liveBlocks, 0);
  assert.equal(h.liveHandles, 0);
});

test('an entry that needs a service the host never supplied stops at a trap, and initialising again mends it', async () => {
  const other = await freshLibrary();
  const oh = other.host;
  oh.withholdService('Unity.Jobs.LowLevel.Unsafe.JobsUtility::get_IsExecutingJob');
  oh.initialize();
  const stack = oh.stackPointer.value;
  const picture = { width: 1, height: 1, data: new Uint8ClampedArray([1, 2, 3, 4]) };
  assert.throws(() => other.flipVertically(picture), WebAssembly.RuntimeError);
  assert.equal(oh.stackPointer.value, stack);
  oh.overrides.clear();
  oh.initialize();
  // The trap came after the scratch block and its handle were made; the
  // host reclaimed both.
  assert.equal(oh.liveBlocks, 0);
  assert.equal(oh.liveHandles, 0);
  assert.deepEqual([...other.flipVertically({ width: 1, height: 2, data: new Uint8ClampedArray([1, 2, 3, 4, 5, 6, 7, 8]) }).data], [5, 6, 7, 8, 1, 2, 3, 4]);
});

test('the typed API raises the same failures and frees what it made', () => {
  const picture = { width: 2, height: 2, data: new Uint8ClampedArray(16).fill(200) };
  expectFailure(() => h.runAsJob(() => lb.blend('Multiply', picture, picture)), 'System.InvalidOperationException', 'Jobs can only create Temp memory');
  expectFailure(() => h.runAsJob(() => lb.flipVertically(picture)), 'System.InvalidOperationException', 'Jobs can only create Temp memory');
  const before = h.arena.liveBlocks;
  assert.throws(() => lb.blend('NoSuchMode', picture, picture), RangeError);
  assert.throws(() => lb.compositeLayers([{ pixels: new Uint8ClampedArray(12), width: 2, height: 2 }]), RangeError);
  assert.equal(h.arena.liveBlocks, before);
});
