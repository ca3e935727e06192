// The module's speed against the native library on the same CompositeLayers
// call: a 2048 x 2048 sprite-like source (runs of fully transparent, opaque
// and in-between pixels) on top of an opaque backdrop of the same size,
// bottom layer Normal, per mode, as the API's blend makes it. Native:
// tools/composite_timing.cpp, built here against the stand-in host and
// loading build/native/src/liblayerblend.so (its widest vector path for
// this processor); here: the same call through the JavaScript host. Only
// the call itself is timed, on both sides. Rounds alternate between the
// two, and the ratio is the median of the per-round ratios.
// Usage: node tools/bench.mjs [ROUNDS]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { load } from '../src/layerblend.js';
import { Rng } from '../test/support/workload.js';

const repo = fileURLToPath(new URL('../..', import.meta.url));
const rounds = Number(process.argv[2] ?? 9);
const size = 2048;

function picture(seed, sprite) {
  const rng = new Rng(0x62656e63, seed);
  const data = new Uint8ClampedArray(size * size * 4);
  for (let p = 0; p < size * size; ++p) {
    const x = p % size;
    const y = (p / size) | 0;
    // Runs of 16 pixels share their kind, as sprites do.
    const kind = sprite ? ((x >> 4) * 7 + (y >> 2) * 3 + seed) % 10 : 9;
    const alpha = kind < 4 ? 0 : kind < 8 ? 255 : kind === 9 && !sprite ? 255 : rng.nextLow32() & 0xff;
    data[4 * p] = (x + seed) & 0xff;
    data[4 * p + 1] = (y * 3) & 0xff;
    data[4 * p + 2] = rng.nextLow32() & 0xff;
    data[4 * p + 3] = alpha;
  }
  return { width: size, height: size, data };
}

const work = mkdtempSync(join(tmpdir(), 'layerblend-bench-'));
try {
  const backdrop = picture(1, false);
  const source = picture(2, true);
  const b = join(work, 'b.rgba');
  const s = join(work, 's.rgba');
  writeFileSync(b, backdrop.data);
  writeFileSync(s, source.data);
  const timing = join(work, 'composite_timing');
  execFileSync('g++', ['-O2', '-std=c++20', `-I${repo}/include`, `-I${repo}/hostsim`, join(repo, 'web/tools/composite_timing.cpp'),
    join(repo, 'hostsim/host.cpp'), join(repo, 'hostsim/loader.cpp'), join(repo, 'hostsim/loader_common.cpp'), '-ldl', '-o', timing]);
  const library = join(repo, 'build/native/src/liblayerblend.so');
  const lb = await load(new Uint8Array(readFileSync(join(repo, 'web/layerblend.wasm'))));
  const h = lb.host;
  const stack = () => {
    const at = h.allocate(2 * size * size * 4 + 256);
    h.bytes.set(backdrop.data, at);
    h.bytes.set(source.data, at + size * size * 4);
    const t = at + 2 * size * size * 4;
    h.dv.setBigUint64(t, BigInt(at), true);
    h.dv.setBigUint64(t + 8, BigInt(at + size * size * 4), true);
    for (let i = 0; i < 3; ++i) [0, 0, size, size].forEach((v, j) => h.dv.setInt32(t + 16 + 16 * i + 4 * j, v, true));
    return { at, t };
  };
  const { t } = stack();
  const median = (v) => [...v].sort((p, q) => p - q)[v.length >> 1];
  console.log(`${size} x ${size}, ${rounds} alternating rounds; node ${process.version}`);
  console.log('mode         native ms   wasm ms   wasm / native');
  for (const mode of ['Normal', 'Multiply', 'SoftLight', 'Hue', 'Divide']) {
    const native = [];
    const wasm = [];
    const value = lb.modes.indexOf(mode);
    const run = () => {
      h.dv.setInt32(t + 64, 0, true);
      h.dv.setInt32(t + 68, value, true);
      const views = [h.makeView(t, 2), h.makeView(t + 16, 3), h.makeView(t + 64, 2)];
      const start = performance.now();
      h.call(lb.entries.Compositing_CompositeLayers, ...views, t + 80);
      const ms = performance.now() - start;
      h.releaseOwned(t + 96);
      views.forEach((v) => h.disposeView(v));
      return ms;
    };
    run(); // warm-up: the engine compiles the hot code
    for (let r = 0; r < rounds; ++r) {
      const out = execFileSync(timing, [b, s, String(size), String(size), String(value), '2'], { env: { ...process.env, LAYERBLEND_LIBRARY: library }, encoding: 'utf8' });
      native.push(Number(out.trim().split('\n')[1]));
      wasm.push(run());
    }
    const ratio = median(native.map((n, i) => wasm[i] / n));
    console.log(`${mode.padEnd(12)} ${median(native).toFixed(1).padStart(9)} ${median(wasm).toFixed(1).padStart(9)} ${ratio.toFixed(2).padStart(10)}`);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
