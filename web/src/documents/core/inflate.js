// Inflate (RFC 1951), in a zlib wrapper (RFC 1950) or raw, into a buffer of
// a size known in advance: the readers always know how many bytes a stream
// must give (a PNG's rows, a zip entry's stated size, a Photoshop channel's
// plane). It is synchronous, so that a worker can decode a layer without
// giving up its turn, and it says exactly how a stream ended: complete,
// cut short, or trying to give more than the buffer holds, so that each
// reader can word the problem as the layerblend tool does. A damaged
// stream is reported with the text zlib gives for the same damage.

export class InflateError extends Error {
  constructor(message) {
    super(message);
    this.name = 'InflateError';
  }
}

const fail = (message) => {
  throw new InflateError(message);
};

// Base lengths and extra bits of length symbols 257..285, and of distance
// symbols 0..29.
const LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258];
const LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
const DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577];
const DIST_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13];
const CODE_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];

// A decoding table for code lengths `lengths`: indexed by the next
// `bits` input bits (first bit lowest), each entry (symbol << 4) | length,
// or -1 where no code matches. Null for a set zlib refuses: over-subscribed,
// or incomplete unless `incompleteOk` and the longest code is one bit (a
// lone code). A set without any code is a table of misses.
function buildTable(lengths, incompleteOk) {
  const count = new Int32Array(16);
  for (const l of lengths) ++count[l];
  count[0] = 0;
  let max = 15;
  while (max >= 1 && count[max] === 0) --max;
  if (max === 0) return { bits: 1, table: new Int32Array(2).fill(-1) };
  let left = 1;
  for (let len = 1; len <= 15; ++len) {
    left = left * 2 - count[len];
    if (left < 0) return null;
  }
  if (left > 0 && (!incompleteOk || max !== 1)) return null;
  // Canonical codes: each length's first code follows the last of the
  // shorter lengths.
  const next = new Int32Array(16);
  for (let len = 1, code = 0; len <= 15; ++len) {
    next[len] = code;
    code = (code + count[len]) << 1;
  }
  const size = 1 << max;
  const table = new Int32Array(size).fill(-1);
  for (let sym = 0; sym < lengths.length; ++sym) {
    const len = lengths[sym];
    if (len === 0) continue;
    let code = next[len]++;
    // Reverse the code's bits: the stream sends a code's first bit first.
    let rev = 0;
    for (let i = 0; i < len; ++i) {
      rev = (rev << 1) | (code & 1);
      code >>= 1;
    }
    const entry = (sym << 4) | len;
    for (let at = rev; at < size; at += 1 << len) table[at] = entry;
  }
  return { bits: max, table };
}

let fixed = null;
function fixedTables() {
  if (fixed === null) {
    const lit = new Uint8Array(288);
    lit.fill(8, 0, 144);
    lit.fill(9, 144, 256);
    lit.fill(7, 256, 280);
    lit.fill(8, 280, 288);
    fixed = { lit: buildTable(lit, false), dist: buildTable(new Uint8Array(32).fill(5), false) };
  }
  return fixed;
}

function adler32(bytes, end) {
  let a = 1;
  let b = 0;
  let i = 0;
  while (i < end) {
    const stop = Math.min(end, i + 3800); // no overflow of 32 bits in between
    for (; i < stop; ++i) {
      a += bytes[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return ((b << 16) | a) >>> 0;
}

// The bit reader's state, shared by the block headers and the symbol loop.
class Bits {
  constructor(input, pos) {
    this.input = input;
    this.end = input.length;
    this.pos = pos;
    this.bitbuf = 0;
    this.bitcnt = 0;
    this.status = null;
  }

  // Refills to at least n bits (n <= 24); false at the end of the input
  // with fewer.
  need(n) {
    while (this.bitcnt < n) {
      if (this.pos >= this.end) return false;
      this.bitbuf |= this.input[this.pos++] << this.bitcnt;
      this.bitcnt += 8;
    }
    return true;
  }

  take(n) {
    const v = this.bitbuf & ((1 << n) - 1);
    this.bitbuf >>= n;
    this.bitcnt -= n;
    return v;
  }

  // The next symbol of a table; -1 when the input ends inside its code, -2
  // for a bit pattern with no code.
  decode({ bits, table }) {
    while (this.bitcnt <= 16 && this.pos < this.end) {
      this.bitbuf |= this.input[this.pos++] << this.bitcnt;
      this.bitcnt += 8;
    }
    const entry = table[this.bitbuf & ((1 << bits) - 1)];
    if (entry < 0) return this.bitcnt >= bits ? -2 : -1;
    const len = entry & 15;
    if (len > this.bitcnt) return -1;
    this.take(len);
    return entry >> 4;
  }
}

// Reads a dynamic block's code tables; null when the input ends first.
function dynamicTables(b) {
  if (!b.need(14)) return null;
  const nlen = b.take(5) + 257;
  const ndist = b.take(5) + 1;
  const ncode = b.take(4) + 4;
  if (nlen > 286 || ndist > 30) fail('too many length or distance symbols');
  const codeLengths = new Uint8Array(19);
  for (let i = 0; i < ncode; ++i) {
    if (!b.need(3)) return null;
    codeLengths[CODE_ORDER[i]] = b.take(3);
  }
  const codes = buildTable(codeLengths, false);
  if (codes === null) fail('invalid code lengths set');
  const lengths = new Uint8Array(nlen + ndist);
  for (let i = 0; i < nlen + ndist; ) {
    const sym = b.decode(codes);
    if (sym === -1) return null;
    if (sym === -2) fail('invalid code lengths set');
    if (sym < 16) {
      lengths[i++] = sym;
      continue;
    }
    let repeat;
    let value = 0;
    if (sym === 16) {
      if (i === 0) fail('invalid bit length repeat');
      value = lengths[i - 1];
      if (!b.need(2)) return null;
      repeat = 3 + b.take(2);
    } else if (sym === 17) {
      if (!b.need(3)) return null;
      repeat = 3 + b.take(3);
    } else {
      if (!b.need(7)) return null;
      repeat = 11 + b.take(7);
    }
    if (i + repeat > nlen + ndist) fail('invalid bit length repeat');
    lengths.fill(value, i, i + repeat);
    i += repeat;
  }
  if (lengths[256] === 0) fail('invalid code -- missing end-of-block');
  const lit = buildTable(lengths.subarray(0, nlen), true);
  if (lit === null) fail('invalid literal/lengths set');
  const dist = buildTable(lengths.subarray(nlen), true);
  if (dist === null) fail('invalid distances set');
  return { lit, dist };
}

// The symbols of one compressed block, up to its end code. Returns the new
// output position; b.status says why when the block could not be finished
// ('truncated', 'overflow'). All the
// state sits in locals here, which is what makes this loop fast.
function codes(b, lit, dist, output, out) {
  const input = b.input;
  const end = b.end;
  const size = output.length;
  let pos = b.pos;
  let bitbuf = b.bitbuf;
  let bitcnt = b.bitcnt;
  const litTable = lit.table;
  const litBits = lit.bits;
  const litMask = (1 << litBits) - 1;
  const distTable = dist.table;
  const distBits = dist.bits;
  const distMask = (1 << distBits) - 1;
  let status = null;
  for (;;) {
    if (bitcnt < 15) {
      while (bitcnt <= 16 && pos < end) {
        bitbuf |= input[pos++] << bitcnt;
        bitcnt += 8;
      }
    }
    let entry = litTable[bitbuf & litMask];
    if (entry < 0 || (entry & 15) > bitcnt) {
      if (entry < 0 && bitcnt >= litBits) fail('invalid literal/length code');
      status = 'truncated';
      break;
    }
    bitbuf >>= entry & 15;
    bitcnt -= entry & 15;
    const sym = entry >> 4;
    if (sym < 256) {
      if (out >= size) {
        status = 'overflow';
        break;
      }
      output[out++] = sym;
      continue;
    }
    if (sym === 256) break;
    const li = sym - 257;
    if (li >= 29) fail('invalid literal/length code');
    let length = LENGTH_BASE[li];
    const le = LENGTH_EXTRA[li];
    // Up to 5 extra length bits, a distance code of up to 15 and 13 extra
    // distance bits: refilled in two steps, since the buffer holds 32.
    while (bitcnt <= 16 && pos < end) {
      bitbuf |= input[pos++] << bitcnt;
      bitcnt += 8;
    }
    if (le) {
      if (bitcnt < le) {
        status = 'truncated';
        break;
      }
      length += bitbuf & ((1 << le) - 1);
      bitbuf >>= le;
      bitcnt -= le;
    }
    if (bitcnt < 15) {
      while (bitcnt <= 16 && pos < end) {
        bitbuf |= input[pos++] << bitcnt;
        bitcnt += 8;
      }
    }
    entry = distTable[bitbuf & distMask];
    if (entry < 0 || (entry & 15) > bitcnt) {
      if (entry < 0 && bitcnt >= distBits) fail('invalid distance code');
      status = 'truncated';
      break;
    }
    bitbuf >>= entry & 15;
    bitcnt -= entry & 15;
    const ds = entry >> 4;
    if (ds >= 30) fail('invalid distance code');
    let distance = DIST_BASE[ds];
    const de = DIST_EXTRA[ds];
    if (de) {
      while (bitcnt <= 16 && pos < end) {
        bitbuf |= input[pos++] << bitcnt;
        bitcnt += 8;
      }
      if (bitcnt < de) {
        status = 'truncated';
        break;
      }
      distance += bitbuf & ((1 << de) - 1);
      bitbuf >>= de;
      bitcnt -= de;
    }
    if (distance > out) fail('invalid distance too far back');
    if (out + length > size) {
      // As much as fits, then the stream goes on past the buffer.
      for (let from = out - distance; out < size; ) output[out++] = output[from++];
      status = 'overflow';
      break;
    }
    if (distance >= length) {
      output.copyWithin(out, out - distance, out - distance + length);
      out += length;
    } else {
      for (let from = out - distance, stop = out + length; out < stop; ) output[out++] = output[from++];
    }
  }
  b.pos = pos;
  b.bitbuf = bitbuf;
  b.bitcnt = bitcnt;
  b.status = status;
  return out;
}

// Inflates `input` into a new buffer of `size` bytes. Returns {output,
// produced, status, consumed}: status 'end' (the stream ended, its check
// value matched; produced may be below size), 'overflow' (the stream goes
// on past size bytes; produced is size), or 'truncated' (the input ended
// before the stream did). A damaged stream throws an InflateError.
// `zlib`: the stream has the zlib header and Adler-32 trailer.
export function inflate(input, size, { zlib = true } = {}) {
  const output = new Uint8Array(size);
  let out = 0;
  const b = new Bits(input, 0);
  const result = (status) => ({ output, produced: out, status, consumed: b.pos - (b.bitcnt >> 3) });

  if (zlib) {
    if (input.length < 2) return result('truncated');
    const cmf = input[0];
    const flg = input[1];
    if (((cmf << 8) | flg) % 31 !== 0) fail('incorrect header check');
    if ((cmf & 15) !== 8) fail('unknown compression method');
    if ((cmf >> 4) + 8 > 15) fail('invalid window size');
    if (flg & 32) fail('need dictionary');
    b.pos = 2;
  }
  for (;;) {
    if (!b.need(3)) return result('truncated');
    const final = b.take(1);
    const type = b.take(2);
    if (type === 0) {
      // Stored: to a byte boundary, then LEN and its complement.
      b.take(b.bitcnt & 7);
      if (!b.need(16)) return result('truncated');
      const len = b.take(16);
      if (!b.need(16)) return result('truncated');
      const nlen = b.take(16);
      if (len !== (~nlen & 0xffff)) fail('invalid stored block lengths');
      // Whole bytes left in the bit buffer come first.
      let copied = 0;
      while (copied < len && b.bitcnt >= 8) {
        if (out >= size) return result('overflow');
        output[out++] = b.take(8);
        ++copied;
      }
      const n = Math.min(len - copied, b.end - b.pos, size - out);
      output.set(input.subarray(b.pos, b.pos + n), out);
      out += n;
      b.pos += n;
      copied += n;
      if (copied < len) return result(out >= size ? 'overflow' : 'truncated');
    } else if (type === 3) {
      fail('invalid block type');
    } else {
      const tables = type === 1 ? fixedTables() : dynamicTables(b);
      if (tables === null) return result('truncated');
      out = codes(b, tables.lit, tables.dist, output, out);
      if (b.status !== null) return result(b.status);
    }
    if (final) break;
  }
  if (zlib) {
    b.take(b.bitcnt & 7);
    let check = 0;
    for (let i = 0; i < 4; ++i) {
      if (!b.need(8)) return result('truncated');
      check = check * 256 + b.take(8);
    }
    if (check !== adler32(output, out)) fail('incorrect data check');
  }
  return result('end');
}
