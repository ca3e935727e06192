// The host's allocator over the module's own memory. The library can only
// reach memory inside its module, so every block the host hands it (its
// tracked allocations, view records, safety handles' version words, layer
// pixels) lives there. Blocks come from the pages past the module's initial
// memory, which holds only the module's stack and data; the memory grows
// when a request does not fit.

const PAGE = 65536;
const GRAIN = 16; // every block is 16-byte aligned and a multiple of 16 long
const ADDRESS_LIMIT = 2 ** 32; // wasm32

export class Arena {
  constructor(memory) {
    this.memory = memory;
    this.start = memory.buffer.byteLength;
    this.top = this.start;
    this.free = []; // [address, size], sorted by address, never adjacent
    this.sizes = new Map(); // address -> size of every live block
  }

  // The address of a new block of at least `bytes` bytes, or 0 when the
  // memory cannot grow that far.
  allocate(bytes) {
    if (!(bytes >= 0) || bytes > ADDRESS_LIMIT) return 0;
    const size = Math.max(GRAIN, Math.ceil(bytes / GRAIN) * GRAIN);
    for (let i = 0; i < this.free.length; ++i) {
      const [address, room] = this.free[i];
      if (room < size) continue;
      if (room === size) this.free.splice(i, 1);
      else this.free[i] = [address + size, room - size];
      this.sizes.set(address, size);
      return address;
    }
    const address = this.top;
    if (address + size > ADDRESS_LIMIT) return 0;
    const have = this.memory.buffer.byteLength;
    if (address + size > have) {
      try {
        this.memory.grow(Math.ceil((address + size - have) / PAGE));
      } catch {
        return 0; // the engine refused: the request fails, nothing else changes
      }
    }
    this.top = address + size;
    this.sizes.set(address, size);
    return address;
  }

  release(address) {
    const size = this.sizes.get(address);
    if (size === undefined) return false;
    this.sizes.delete(address);
    let i = 0;
    while (i < this.free.length && this.free[i][0] < address) ++i;
    this.free.splice(i, 0, [address, size]);
    // Merge with the neighbours, then give the end of the arena back to the
    // bump pointer, so that a freed canvas leaves no hole behind.
    if (i + 1 < this.free.length && this.free[i][0] + this.free[i][1] === this.free[i + 1][0]) {
      this.free[i][1] += this.free[i + 1][1];
      this.free.splice(i + 1, 1);
    }
    if (i > 0 && this.free[i - 1][0] + this.free[i - 1][1] === this.free[i][0]) {
      this.free[i - 1][1] += this.free[i][1];
      this.free.splice(i, 1);
      --i;
    }
    const last = this.free[this.free.length - 1];
    if (last && last[0] + last[1] === this.top) {
      this.top = last[0];
      this.free.pop();
    }
    return true;
  }

  get liveBlocks() {
    return this.sizes.size;
  }
}
