// The determinism workload of the native suite (tests/support/workload.h),
// case for case, through the module and its JavaScript host: the same
// generators, the same cases per argument form and the same digests, so the
// committed table (tests/determinism_digest.inc) must come out of it.
//
// 64-bit arithmetic is done on pairs of 32-bit halves: BigInt is exact too,
// but some twenty times slower over the millions of draws.

const TWO32 = 4294967296;

// The full 64-bit product of two unsigned 32-bit values, as [hi, lo].
function mul32(a, b) {
  const a0 = a & 0xffff;
  const a1 = a >>> 16;
  const b0 = b & 0xffff;
  const b1 = b >>> 16;
  const mid = a0 * b1 + a1 * b0; // < 2^33
  const low = a0 * b0 + (mid % 65536) * 65536; // < 2^33
  const hi = a1 * b1 + Math.floor(mid / 65536) + Math.floor(low / TWO32);
  return [hi >>> 0, low >>> 0];
}

// (ah:al) * (bh:bl) modulo 2^64.
function mul64(ah, al, bh, bl) {
  const [h, l] = mul32(al, bl);
  return [(h + Math.imul(ah, bl) + Math.imul(al, bh)) >>> 0, l];
}

// SplitMix64, as the native workload's Rng.
export class Rng {
  constructor(hi, lo) {
    this.hi = hi >>> 0;
    this.lo = lo >>> 0;
  }

  // The next draw; its halves are left in this.zh and this.zl.
  next() {
    const lo = this.lo + 0x7f4a7c15;
    this.lo = lo >>> 0;
    this.hi = (this.hi + 0x9e3779b9 + (lo >= TWO32 ? 1 : 0)) >>> 0;
    let zh = this.hi;
    let zl = this.lo;
    // z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9
    let sl = ((zl >>> 30) | (zh << 2)) >>> 0;
    let sh = zh >>> 30;
    [zh, zl] = mul64((zh ^ sh) >>> 0, (zl ^ sl) >>> 0, 0xbf58476d, 0x1ce4e5b9);
    // z = (z ^ (z >> 27)) * 0x94D049BB133111EB
    sl = ((zl >>> 27) | (zh << 5)) >>> 0;
    sh = zh >>> 27;
    [zh, zl] = mul64((zh ^ sh) >>> 0, (zl ^ sl) >>> 0, 0x94d049bb, 0x133111eb);
    // z ^ (z >> 31)
    sl = ((zl >>> 31) | (zh << 1)) >>> 0;
    sh = zh >>> 31;
    this.zh = (zh ^ sh) >>> 0;
    this.zl = (zl ^ sl) >>> 0;
    return this;
  }

  nextLow32() {
    return this.next().zl;
  }

  // Next() % n, for the small n the workload uses.
  below(n) {
    this.next();
    return ((this.zh % n) * TWO32 + this.zl) % n;
  }

  between(lo, hi) {
    return lo + this.below(hi - lo + 1);
  }

  oneIn(n) {
    return this.below(n) === 0;
  }
}

// FNV-1a over the bytes of 32-bit words, 64 bits as two halves.
export class Digest {
  constructor() {
    this.hi = 0xcbf29ce4;
    this.lo = 0x84222325;
  }

  add(word) {
    for (let i = 0; i < 4; ++i) {
      const lo = (this.lo ^ ((word >>> (8 * i)) & 0xff)) >>> 0;
      // * 0x100000001b3 = * 0x1b3 + << 40
      const p = lo * 0x1b3;
      const carry = Math.floor(p / TWO32);
      this.hi = (Math.imul(this.hi, 0x1b3) + carry + (lo << 8)) >>> 0;
      this.lo = p >>> 0;
    }
  }

  add64(hi, lo) {
    this.add(lo);
    this.add(hi);
  }

  hex() {
    return this.hi.toString(16).padStart(8, '0') + this.lo.toString(16).padStart(8, '0');
  }
}

const f32 = new Float32Array(1);
const u32 = new Uint32Array(f32.buffer);
export const bitsFloat = (bits) => ((u32[0] = bits), f32[0]);
export const floatBits = (v) => ((f32[0] = v), u32[0]);

function randomChannel(rng) {
  switch (rng.below(8)) {
    case 0:
      return 0;
    case 1:
      return 255;
    default:
      return rng.nextLow32() & 0xff;
  }
}

// [r, g, b, a]; one pixel in eight is the empty pixel.
function randomPixel(rng) {
  if (rng.oneIn(8)) return [0, 0, 0, 0];
  return [randomChannel(rng), randomChannel(rng), randomChannel(rng), randomChannel(rng)];
}

const word = (p) => (p[0] | (p[1] << 8) | (p[2] << 16) | (p[3] << 24)) >>> 0;

function randomChannelWord(rng) {
  const low = randomChannel(rng);
  return rng.oneIn(2) ? low : ((rng.nextLow32() & 0xffffff00) | low) >>> 0;
}

const SPECIAL = [
  0x00000000, 0x80000000, 0x3f800000, 0xbf800000, 0x3f000000, 0x7f800000, 0xff800000, 0x7fc00000, 0xffc00001,
  0x00000001, 0x807fffff, 0x7f7fffff, 0x3f800001, 0x3f7fffff, 0x3e99999a, 0x3f170a3d, 0x3de147ae, 0x3b808081,
];

// A float32 as its bit pattern: NaN payloads survive in memory, not in a
// JavaScript number.
function randomFloatBits(rng) {
  switch (rng.below(8)) {
    case 0:
      return floatBits((rng.next().zh >>> 8) * 2 ** -24);
    case 1:
      return floatBits(((rng.next().zh >>> 8) - (1 << 23)) * 2 ** -22);
    case 2:
      return rng.nextLow32();
    case 3:
      return SPECIAL[rng.below(SPECIAL.length)];
    default:
      return floatBits(Math.fround(randomChannel(rng) / 255));
  }
}

function randomCoordinate(rng) {
  switch (rng.below(8)) {
    case 0:
      return -2147483648 + rng.between(0, 4);
    case 1:
      return 2147483647 - rng.between(0, 4);
    case 2:
      return rng.nextLow32() | 0;
    case 3:
    case 4:
      return rng.between(-1000, 1000);
    default:
      return rng.between(-8, 8);
  }
}

const randomRect = (rng) => [randomCoordinate(rng), randomCoordinate(rng), randomCoordinate(rng), randomCoordinate(rng)];

const MODE_VALUES = [-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 1000, -2147483648, 2147483647];

// Each argument form: its number of cases and one case, which calls the
// entry fn through the host h and folds its outputs into digest d.
const canonicalNaN = (bits) => ((bits & 0x7f800000) === 0x7f800000 && (bits & 0x7fffff) !== 0 ? 0x7fc00000 : bits);

export const FORMS = {
  Pixel: {
    cases: 32768,
    run(fn, rng, d, h, s) {
      const b = randomPixel(rng);
      const src = randomPixel(rng);
      const stale = rng.nextLow32();
      const dv = h.dv;
      dv.setUint32(s, word(b), true);
      dv.setUint32(s + 4, word(src), true);
      dv.setUint32(s + 8, stale, true);
      h.call(fn, s, s + 4, s + 8);
      d.add(h.dv.getUint32(s + 8, true));
    },
  },
  Channel: {
    cases: 4096,
    run(fn, rng, d) {
      const b = randomChannelWord(rng);
      const s = randomChannelWord(rng);
      d.add(fn(b, s) & 0xff);
    },
  },
  Channel32: {
    cases: 4096,
    run(fn, rng, d) {
      const b = randomChannelWord(rng);
      const s = randomChannelWord(rng);
      d.add(fn(b, s) >>> 0);
    },
  },
  Rgb: {
    cases: 4096,
    run(fn, rng, d) {
      const r = randomFloatBits(rng);
      const g = randomFloatBits(rng);
      const b = randomFloatBits(rng);
      d.add(canonicalNaN(floatBits(fn(bitsFloat(r), bitsFloat(g), bitsFloat(b)))));
    },
  },
  RgbInPlace: {
    cases: 4096,
    run(fn, rng, d, h, s) {
      const dv = h.dv;
      for (let i = 0; i < 3; ++i) dv.setUint32(s + 4 * i, randomFloatBits(rng), true);
      h.call(fn, s, s + 4, s + 8);
      for (let i = 0; i < 3; ++i) d.add(canonicalNaN(h.dv.getUint32(s + 4 * i, true)));
    },
  },
  RgbInPlaceValue: {
    cases: 4096,
    run(fn, rng, d, h, s) {
      const dv = h.dv;
      for (let i = 0; i < 3; ++i) dv.setUint32(s + 4 * i, randomFloatBits(rng), true);
      const value = randomFloatBits(rng);
      h.call(fn, s, s + 4, s + 8, bitsFloat(value));
      for (let i = 0; i < 3; ++i) d.add(canonicalNaN(h.dv.getUint32(s + 4 * i, true)));
    },
  },
  Select: {
    cases: 4096,
    run(fn, rng, d, h, s) {
      const a = randomFloatBits(rng);
      const b = rng.oneIn(4) ? a : randomFloatBits(rng);
      h.dv.setUint32(s, a, true);
      h.dv.setUint32(s + 4, b, true);
      const chosen = fn(s, s + 4) >>> 0;
      d.add(chosen === s ? 0 : chosen === s + 4 ? 1 : 2);
      d.add(canonicalNaN(h.dv.getUint32(s, true)));
      d.add(canonicalNaN(h.dv.getUint32(s + 4, true)));
    },
  },
  Union: {
    cases: 4096,
    run(fn, rng, d, h, s) {
      const target = randomRect(rng);
      const other = randomRect(rng);
      target.forEach((v, i) => h.dv.setInt32(s + 4 * i, v, true));
      other.forEach((v, i) => h.dv.setInt32(s + 16 + 4 * i, v, true));
      h.call(fn, s, s + 16);
      for (let i = 0; i < 4; ++i) d.add(h.dv.getUint32(s + 4 * i, true));
    },
  },
  Bounds: {
    cases: 2048,
    run(fn, rng, d, h, s) {
      const rects = Array.from({ length: rng.between(1, 8) }, () => randomRect(rng));
      rects.forEach((r, i) => r.forEach((v, j) => h.dv.setInt32(s + 16 * i + 4 * j, v, true)));
      const out = s + 16 * 8;
      randomRect(rng).forEach((v, i) => h.dv.setInt32(out + 4 * i, v, true));
      const view = h.makeView(s, rects.length);
      try {
        h.call(fn, view, out);
      } finally {
        h.disposeView(view);
      }
      for (let i = 0; i < 4; ++i) d.add(h.dv.getUint32(out + 4 * i, true));
    },
  },
  Transparency: {
    cases: 2048,
    run(fn, rng, d, h, s) {
      const n = rng.between(0, 12);
      for (let i = 0; i < n; ++i) {
        const p = randomPixel(rng);
        if (!rng.oneIn(6)) p[3] = 0;
        h.dv.setUint32(s + 4 * i, word(p), true);
      }
      const view = h.makeView(s, n);
      try {
        d.add(h.call(fn, view) & 0xff);
      } finally {
        h.disposeView(view);
      }
    },
  },
  Flip: {
    cases: 1024,
    run(fn, rng, d, h, s) {
      const width = rng.between(0, 7);
      const height = rng.between(0, 7);
      const count = width * height;
      const pixels = s + 16;
      for (let i = 0; i < count; ++i) h.dv.setUint32(pixels + 4 * i, word(randomPixel(rng)), true);
      const length = count === 0 ? rng.between(-4, 4) : count;
      h.dv.setInt32(s, width, true);
      h.dv.setInt32(s + 4, height, true);
      h.call(fn, count === 0 ? 0 : pixels, length, s);
      for (let i = 0; i < count; ++i) d.add(h.dv.getUint32(pixels + 4 * i, true));
    },
  },
  ScaleAlpha: {
    cases: 2048,
    run(fn, rng, d, h, s) {
      const n = rng.between(0, 12);
      for (let i = 0; i < n; ++i) h.dv.setUint32(s + 4 * i, word(randomPixel(rng)), true);
      const opacity = rng.oneIn(2) ? rng.between(0, 256) / 256 : bitsFloat(randomFloatBits(rng));
      const view = h.makeView(s, n);
      try {
        h.call(fn, view, opacity);
      } finally {
        h.disposeView(view);
      }
      for (let i = 0; i < n; ++i) d.add(h.dv.getUint32(s + 4 * i, true));
    },
  },
  Composite: {
    cases: 2048,
    run(fn, rng, d, h) {
      const layers = rng.between(1, 4);
      const extraRects = rng.oneIn(8) ? 1 : 0;
      const firstMode = rng.below(MODE_VALUES.length);
      const blocks = [];
      const rects = [];
      const modes = [];
      const addresses = [];
      try {
        for (let i = 0; i < layers + extraRects; ++i) {
          const width = rng.oneIn(4) ? rng.between(7, 24) : rng.between(0, 6);
          rects.push([rng.between(-4, 4), rng.between(-4, 4), width, rng.between(0, 6)]);
          if (i >= layers) continue;
          modes.push(MODE_VALUES[(firstMode + 7 * i) % MODE_VALUES.length]);
          const count = rects[i][2] * rects[i][3];
          const at = count === 0 ? 0 : h.allocate(4 * count);
          if (at !== 0) blocks.push(at);
          for (let k = 0; k < count; ++k) h.dv.setUint32(at + 4 * k, rng.oneIn(4) ? 0 : word(randomPixel(rng)), true);
          addresses.push(at);
        }
        const table = h.allocate(8 * layers + 16 * rects.length + 4 * layers + 48);
        blocks.push(table);
        const rectAt = table + 8 * layers;
        const modeAt = rectAt + 16 * rects.length;
        const resultAt = modeAt + 4 * layers;
        const dv = h.dv;
        addresses.forEach((a, i) => dv.setBigUint64(table + 8 * i, BigInt(a), true));
        rects.forEach((r, i) => r.forEach((v, j) => dv.setInt32(rectAt + 16 * i + 4 * j, v, true)));
        modes.forEach((m, i) => dv.setInt32(modeAt + 4 * i, m, true));
        for (let k = 0; k < 48; ++k) dv.setUint8(resultAt + k, 0);
        const views = [h.makeView(table, layers), h.makeView(rectAt, rects.length), h.makeView(modeAt, layers)];
        try {
          h.call(fn, ...views, resultAt);
        } finally {
          views.forEach((v) => h.disposeView(v));
        }
        const r = h.dv;
        for (let k = 0; k < 4; ++k) d.add(r.getUint32(resultAt + 4 * k, true));
        const canvas = h.readView(resultAt + 16);
        d.add(canvas.length >>> 0);
        for (let k = 0; k < canvas.length; ++k) d.add(r.getUint32(canvas.buffer + 4 * k, true));
        h.releaseOwned(resultAt + 16);
      } finally {
        blocks.forEach((b) => h.free(b));
      }
    },
  },
};

export const CHUNKS = 64;

// The seed of case `number` of the entry at `tableIndex` of the export table.
export const caseSeed = (tableIndex, number) => new Rng((tableIndex + 1) ^ 0x6c626469, (number ^ 0x67657374) >>> 0);

// Runs every case of one entry: its digest and one check byte per chunk.
export function runEntry(form, fn, tableIndex, host, scratch) {
  const entry = new Digest();
  let chunk = new Digest();
  let chunks = '';
  const perChunk = form.cases / CHUNKS;
  for (let i = 0; i < form.cases; ++i) {
    const d = new Digest();
    form.run(fn, caseSeed(tableIndex, i), d, host, scratch);
    entry.add64(d.hi, d.lo);
    chunk.add64(d.hi, d.lo);
    if ((i + 1) % perChunk === 0) {
      chunks += (chunk.lo & 0xff).toString(16).padStart(2, '0');
      chunk = new Digest();
    }
  }
  return { digest: entry, chunks };
}
