// Bounded big-endian reading of a Photoshop document. Every read is checked
// against the end of the span it reads from, so that a length or count in
// the file can never lead a read past the section that holds it.
import { inputError } from '../core/errors.js';

export class ByteReader {
  // `file` names the file and `part` the part of it being read, for errors.
  constructor(bytes, start, size, file, part = '') {
    this.bytes = bytes;
    this.start = start;
    this.size = size;
    this.pos = 0;
    this.file = file;
    this.part = part;
  }

  remaining() {
    return this.size - this.pos;
  }

  // The offset in the file of the next byte.
  here() {
    return this.start + this.pos;
  }

  take(n) {
    if (n > this.remaining())
      this.fail(`needs ${n} bytes at offset ${this.pos}, but only ${this.remaining()} remain (truncated or corrupt)`);
    const at = this.start + this.pos;
    this.pos += Number(n);
    return at;
  }

  u8() {
    return this.bytes[this.take(1)];
  }

  u16() {
    const at = this.take(2);
    return (this.bytes[at] << 8) | this.bytes[at + 1];
  }

  u32() {
    const b = this.bytes;
    const at = this.take(4);
    return ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;
  }

  i16() {
    return (this.u16() << 16) >> 16;
  }

  i32() {
    return this.u32() | 0;
  }

  // Eight bytes: a Number when it is exact, else a BigInt (which is larger
  // than any span and fails every bound).
  u64() {
    const high = this.u32();
    const low = this.u32();
    const v = BigInt(high) * 2n ** 32n + BigInt(low);
    return v <= BigInt(Number.MAX_SAFE_INTEGER) ? Number(v) : v;
  }

  // A length field: four bytes, or eight in the large-document form.
  length(wide) {
    return wide ? this.u64() : this.u32();
  }

  // `count` UTF-16 code units, big-endian; an unpaired surrogate becomes
  // U+FFFD. The caller has checked that they fit.
  utf16(count) {
    let out = '';
    for (let i = 0; i < count; ++i) {
      const u = this.u16();
      if (u >= 0xd800 && u < 0xdc00 && i + 1 < count) {
        const low = this.u16();
        ++i;
        if (low >= 0xdc00 && low < 0xe000) {
          out += String.fromCodePoint(0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00));
          continue;
        }
        out += '\ufffd' + (low >= 0xd800 && low < 0xe000 ? '\ufffd' : String.fromCharCode(low));
        continue;
      }
      out += u >= 0xd800 && u < 0xe000 ? '\ufffd' : String.fromCharCode(u);
    }
    return out;
  }

  // Eight bytes as the double they hold.
  f64() {
    const at = this.take(8);
    return new DataView(this.bytes.buffer, this.bytes.byteOffset + at, 8).getFloat64(0, false);
  }

  key() {
    const at = this.take(4);
    return String.fromCharCode(...this.bytes.subarray(at, at + 4));
  }

  skip(n) {
    this.take(n);
  }

  // The next n bytes as a reader of their own, whose errors name `part`.
  sub(n, part) {
    if (n > this.remaining())
      inputError(this.file, `${part}: length ${n} runs past the end of ${this.part === '' ? 'the file' : `the ${this.part}`} (${this.remaining()} bytes remain)`);
    return new ByteReader(this.bytes, this.take(n), Number(n), this.file, part);
  }

  fail(problem) {
    inputError(this.file, this.part === '' ? problem : `${this.part}: ${problem}`);
  }
}
