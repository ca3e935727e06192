// The JavaScript host of the layerblend module: the thirteen services the
// library resolves by name at initialisation, over the module's own memory.
//
// - Safety handles have their version words in the module's memory (the
//   library loads them itself before every access). A new handle's word
//   equals its version, so every fast test passes; bit 0 set makes the fast
//   read test fail and bit 1 the write test, and the host's check then
//   decides. Retiring a handle moves its word on by 8, so every later test
//   of a copy fails.
// - Tracked allocation hands out blocks of the module's memory (arena.js)
//   and keeps each block's size until it is freed.
// - The job flag is the host's: JavaScript has one thread per module, and a
//   caller marks a stretch of work as a job with runAsJob.
// - The abort service throws a LayerblendError carrying the .NET-style
//   exception type name and the library's exact message; it passes through
//   the module's frames to the caller of the entry point.
//
// The library calls its services through function pointers, which in
// WebAssembly are indexes into the module's function table. JavaScript
// functions cannot be put there directly, so a tiny module made here
// imports them and re-exports them as WebAssembly functions, which can.

import { Arena } from './arena.js';

export const SERVICE_NAMES = [
  'burst_abort',
  'Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut_Injected',
  'Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::IsDefaultValue',
  'Unity.Collections.LowLevel.Unsafe.UnsafeUtility::FreeTracked',
  'Unity.Collections.LowLevel.Unsafe.UnsafeUtility::MallocTracked',
  'Unity.Jobs.LowLevel.Unsafe.JobsUtility::get_IsExecutingJob',
  'Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut_Injected',
  'Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckDeallocateAndThrow_Injected',
  'Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::IsTempMemoryHandle_Injected',
  'Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::GetTempMemoryHandle_Injected',
  'Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::Release_Injected',
  'Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::Create_Injected',
  'Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::SetNestedContainer_Injected',
];

// An exception raised in the host: by the library through its abort
// service, or by one of the host's own checks. typeName is the exception
// class the engine would raise ("System.IndexOutOfRangeException").
export class LayerblendError extends Error {
  constructor(typeName, message) {
    super(message);
    this.name = 'LayerblendError';
    this.typeName = typeName;
  }
}

// The wasm32 layouts of the records that cross the boundary.
export const LAYOUT = Object.freeze({
  pixel: 4,
  rect: 16,
  handle: 12, // versionCell, version, hostData
  view: 32, // buffer, length, minIndex, maxIndex, safety (12), allocator
  viewSafety: 16,
  viewAllocator: 28,
  result: 48, // bounds (16), then the canvas view
});

const VERSION_STEP = 8; // the low three bits stay free for the flag bits
const READ_BIT = 1;
const WRITE_BIT = 2;
const HOST_ALLOCATOR = 2; // the code of the views the host makes

const I32 = 0x7f;
const I64 = 0x7e;
// Parameter and result types of the services, in resolver order, and of the
// resolver itself, as the library declares them (wasm32: pointers are i32).
const SIGNATURES = [
  [[I32, I32], []], // abort(type, message)
  [[I32], []], // checkRead(handle)
  [[I32], [I32]], // isDefaultValue(handle in view)
  [[I32, I32], []], // freeTracked(block, allocator)
  [[I64, I32, I32, I32], [I32]], // mallocTracked(size, alignment, allocator, options)
  [[], [I32]], // isExecutingJob()
  [[I32], []], // checkWrite(handle)
  [[I32], []], // checkDeallocate(handle)
  [[I32], [I32]], // isTempMemoryHandle(handle)
  [[I32], []], // getTempMemoryHandle(out)
  [[I32], []], // release(handle)
  [[I32], []], // create(out)
  [[], []], // setNestedContainer()
  [[I32], [I32]], // the resolver(name)
];

// A module that imports the functions f0, f1, ... of `signatures` from
// "host" and exports each under the same name.
function trampolineBytes(signatures) {
  const out = [];
  const u32 = (n, into) => {
    do {
      let b = n & 0x7f;
      n >>>= 7;
      if (n !== 0) b |= 0x80;
      into.push(b);
    } while (n !== 0);
  };
  const name = (s, into) => {
    u32(s.length, into);
    for (const c of s) into.push(c.charCodeAt(0));
  };
  const section = (id, body) => {
    out.push(id);
    u32(body.length, out);
    out.push(...body);
  };
  out.push(0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00);
  const types = [];
  u32(signatures.length, types);
  for (const [params, results] of signatures) {
    types.push(0x60);
    u32(params.length, types);
    types.push(...params);
    u32(results.length, types);
    types.push(...results);
  }
  section(1, types);
  const imports = [];
  u32(signatures.length, imports);
  signatures.forEach((_, i) => {
    name('host', imports);
    name(`f${i}`, imports);
    imports.push(0x00);
    u32(i, imports);
  });
  section(2, imports);
  const exports = [];
  u32(signatures.length, exports);
  signatures.forEach((_, i) => {
    name(`f${i}`, exports);
    exports.push(0x00);
    u32(i, exports);
  });
  section(7, exports);
  return new Uint8Array(out);
}

export class Host {
  // exports: the instantiated layerblend module's exports.
  constructor(exports) {
    this.exports = exports;
    this.memory = exports.memory;
    this.table = exports.__indirect_function_table;
    this.stackPointer = exports.__stack_pointer;
    this.arena = new Arena(this.memory);
    this.tracked = new Map(); // block -> bytes, for MallocTracked blocks
    this.handles = new Map(); // version word address -> handle state
    this.spareCells = [];
    this.nextVersion = VERSION_STEP;
    this.nextId = 1;
    this.liveHandles = 0; // made by Create_Injected and not yet retired
    this.jobDepth = 0;
    this.failNext = false;
    this.allocationLimit = 2 ** 31; // bytes; a larger request gets null
    this.overrides = new Map(); // service name -> null, for tests
    this.calls = []; // per entry call in progress: the blocks and handles it made
    this.tempCell = this.arena.allocate(4);
    this.dv.setUint32(this.tempCell, VERSION_STEP, true);
    this.tempHandle = { cell: this.tempCell, released: false, refuseRead: false, refuseWrite: false };
    this.installServices();
  }

  // --- memory ------------------------------------------------------------

  // A DataView of the module's memory as it is now (growing the memory
  // replaces its buffer).
  get dv() {
    if (this._dv === undefined || this._dv.buffer !== this.memory.buffer) this._dv = new DataView(this.memory.buffer);
    return this._dv;
  }

  get bytes() {
    if (this._bytes === undefined || this._bytes.buffer !== this.memory.buffer)
      this._bytes = new Uint8Array(this.memory.buffer);
    return this._bytes;
  }

  cString(address) {
    const bytes = this.bytes;
    let end = address >>> 0;
    while (bytes[end] !== 0) ++end;
    return new TextDecoder().decode(bytes.subarray(address >>> 0, end));
  }

  // A block of the module's memory for the host's own use (pixels, view
  // records); 0 when the memory cannot grow that far.
  allocate(bytes) {
    return this.arena.allocate(bytes);
  }

  free(address) {
    if (address !== 0) this.arena.release(address);
  }

  // --- calling the library -----------------------------------------------

  // Calls an entry point. A failure unwinds through the module's frames
  // without running their epilogues, so the stack pointer is put back to
  // where the call found it before the failure goes on to the caller.
  //
  // Memory the library took during a failed call is never handed over (an
  // operation writes its result last), and a failure that the host's own
  // check raises, or a trap, gives the library no chance to give it back
  // itself: the host reclaims every block and handle the call made, as the
  // engine reclaims the allocations of a failed job.
  call(fn, ...args) {
    const stack = this.stackPointer.value;
    const made = { blocks: [], handles: [] };
    this.calls.push(made);
    try {
      return fn(...args);
    } catch (e) {
      this.stackPointer.value = stack;
      for (const block of made.blocks) this.freeTracked(block);
      for (const state of made.handles) this.retire(state);
      throw e;
    } finally {
      this.calls.pop();
    }
  }

  initialize() {
    this.call(this.exports['burst.initialize'], this.resolverIndex);
  }

  // Runs f as a host job: allocations inside it fail, as in the engine.
  runAsJob(f) {
    ++this.jobDepth;
    try {
      return f();
    } finally {
      --this.jobDepth;
    }
  }

  // The resolver answers null for this service from now on (before the
  // next initialisation), as a host that lacks it would.
  withholdService(name) {
    this.overrides.set(name, 0);
  }

  // --- safety handles ----------------------------------------------------

  newHandle(fromCreate) {
    const cell = this.spareCells.pop() ?? this.arena.allocate(4);
    if (cell === 0) throw new LayerblendError('System.OutOfMemoryException', 'no memory for a safety handle');
    const version = this.nextVersion;
    this.nextVersion = (this.nextVersion + VERSION_STEP) >>> 0 || VERSION_STEP;
    this.dv.setUint32(cell, version, true);
    const state = { cell, version, id: this.nextId++, fromCreate, released: false, refuseRead: false, refuseWrite: false };
    this.handles.set(cell, state);
    if (fromCreate) ++this.liveHandles;
    return state;
  }

  readHandle(address) {
    const dv = this.dv;
    return { cell: dv.getUint32(address, true), version: dv.getInt32(address + 4, true), hostData: dv.getInt32(address + 8, true) };
  }

  writeHandle(address, cell, version, hostData) {
    const dv = this.dv;
    dv.setUint32(address, cell, true);
    dv.setInt32(address + 4, version, true);
    dv.setInt32(address + 8, hostData, true);
  }

  // The state of the handle whose copy is at address; an unknown handle is
  // the host's own failure.
  known(address) {
    const h = this.readHandle(address);
    const state = h.cell === this.tempCell ? this.tempHandle : this.handles.get(h.cell);
    if (state === undefined) throw new LayerblendError('System.InvalidOperationException', 'unknown AtomicSafetyHandle');
    return { h, state };
  }

  disposed(state, h) {
    return state.released || ((this.dv.getUint32(state.cell, true) & ~7) >>> 0) !== ((h.version & ~7) >>> 0);
  }

  retire(state) {
    if (state.released) return;
    state.released = true;
    this.dv.setUint32(state.cell, (this.dv.getUint32(state.cell, true) + VERSION_STEP) >>> 0, true);
    if (state.fromCreate) --this.liveHandles;
    // The word is used again for a later handle, with a version of its own,
    // so a copy of this one keeps failing every test.
    this.spareCells.push(state.cell);
  }

  // Retires the handle whose version word is at cell, if the host made one
  // there (a zeroed view has none).
  retireCell(cell) {
    const state = this.handles.get(cell);
    if (state !== undefined) this.retire(state);
  }

  // Frees a block from MallocTracked; false when block is not one.
  freeTracked(block) {
    if (!this.tracked.delete(block)) return false;
    this.arena.release(block);
    return true;
  }

  // --- views ---------------------------------------------------------------

  // A view record over `length` elements at `buffer` (in the module's
  // memory) with a new handle, as the engine passes its containers; free it
  // with disposeView.
  makeView(buffer, length, minIndex = 0, maxIndex = length - 1) {
    const address = this.arena.allocate(LAYOUT.view);
    if (address === 0) throw new LayerblendError('System.OutOfMemoryException', 'no memory for a view');
    const state = this.newHandle(false);
    const dv = this.dv;
    dv.setUint32(address, buffer, true);
    dv.setInt32(address + 4, length, true);
    dv.setInt32(address + 8, minIndex, true);
    dv.setInt32(address + 12, maxIndex, true);
    this.writeHandle(address + LAYOUT.viewSafety, state.cell, state.version, state.id);
    dv.setInt32(address + LAYOUT.viewAllocator, HOST_ALLOCATOR, true);
    return address;
  }

  readView(address) {
    const dv = this.dv;
    return {
      buffer: dv.getUint32(address, true),
      length: dv.getInt32(address + 4, true),
      minIndex: dv.getInt32(address + 8, true),
      maxIndex: dv.getInt32(address + 12, true),
      safety: this.readHandle(address + LAYOUT.viewSafety),
      allocator: dv.getInt32(address + LAYOUT.viewAllocator, true),
    };
  }

  handleOfView(address) {
    return this.known(address + LAYOUT.viewSafety).state;
  }

  disposeView(address) {
    if (address === 0) return;
    this.retireCell(this.dv.getUint32(address + LAYOUT.viewSafety, true));
    this.arena.release(address);
  }

  // Makes the fast test of a view's handle fail and the host's check refuse.
  forbidRead(view) {
    this.forbid(view, READ_BIT, 'refuseRead');
  }

  forbidWrite(view) {
    this.forbid(view, WRITE_BIT, 'refuseWrite');
  }

  forbid(view, bit, refusal) {
    const s = this.handleOfView(view);
    this.dv.setUint32(s.cell, this.dv.getUint32(s.cell, true) | bit, true);
    s[refusal] = true;
  }

  // Releases a canvas the library handed over (a view record inside a
  // CompositeResult), as the container's owner in the engine would: its
  // handle is retired and its block freed.
  releaseOwned(viewAddress) {
    const v = this.readView(viewAddress);
    this.retireCell(v.safety.cell);
    this.freeTracked(v.buffer);
    this.dv.setUint32(viewAddress, 0, true);
    this.dv.setInt32(viewAddress + LAYOUT.viewAllocator, 0, true);
  }

  // What is left over: blocks from MallocTracked not yet freed, and handles
  // from Create_Injected not yet retired.
  get liveBlocks() {
    return this.tracked.size;
  }

  // --- the services ------------------------------------------------------

  installServices() {
    // The read and write checks: a retired handle, then the refusal.
    const check = (handle, refused, refusal) => {
      const { h, state } = this.known(handle);
      if (this.disposed(state, h))
        throw new LayerblendError('System.ObjectDisposedException', 'The container has been deallocated, it is not allowed to access it');
      if (state[refused]) throw new LayerblendError('System.InvalidOperationException', refusal);
    };
    // In the order of SERVICE_NAMES.
    const services = [
      // abort
      (type, message) => {
        throw new LayerblendError(this.cString(type), this.cString(message));
      },
      // CheckRead
      (handle) => check(handle, 'refuseRead', 'The container has been declared as [WriteOnly], but you are reading from it.'),
      // IsDefaultValue
      (handle) => {
        const h = this.readHandle(handle);
        return h.cell === 0 && h.version === 0 && h.hostData === 0 ? 1 : 0;
      },
      // FreeTracked
      (block, allocator) => {
        block >>>= 0;
        if (!this.freeTracked(block))
          throw new LayerblendError('System.InvalidOperationException', 'FreeTracked of a block the host did not allocate');
      },
      // MallocTracked
      (size, alignment, allocator, options) => {
        const bytes = Number(size);
        if (this.failNext || bytes < 0 || bytes > this.allocationLimit) {
          this.failNext = false;
          return 0;
        }
        const block = this.arena.allocate(bytes);
        if (block !== 0) {
          this.tracked.set(block, bytes);
          this.calls.at(-1)?.blocks.push(block);
        }
        return block;
      },
      // IsExecutingJob
      () => (this.jobDepth > 0 ? 1 : 0),
      // CheckWrite
      (handle) => check(handle, 'refuseWrite', 'The container has been declared as [ReadOnly], but you are writing to it.'),
      // CheckDeallocate
      (handle) => {
        const { h, state } = this.known(handle);
        if (this.disposed(state, h))
          throw new LayerblendError('System.ObjectDisposedException', 'The container has already been deallocated');
      },
      // IsTempMemoryHandle
      (handle) => (this.readHandle(handle).cell === this.tempCell ? 1 : 0),
      // GetTempMemoryHandle
      (out) => this.writeHandle(out, this.tempCell, this.dv.getInt32(this.tempCell, true), 0),
      // Release
      (handle) => {
        const { state } = this.known(handle);
        if (state === this.tempHandle) return; // it outlives its users
        if (state.released) throw new LayerblendError('System.InvalidOperationException', 'AtomicSafetyHandle released twice');
        this.retire(state);
      },
      // Create
      (out) => {
        const state = this.newHandle(true);
        this.calls.at(-1)?.handles.push(state);
        this.writeHandle(out, state.cell, state.version, state.id);
      },
      // SetNestedContainer
      () => {},
    ];
    const resolver = (name) => {
      const text = this.cString(name);
      if (this.overrides.has(text)) return this.overrides.get(text);
      const i = SERVICE_NAMES.indexOf(text);
      return i < 0 ? 0 : this.serviceBase + i;
    };
    const functions = [...services, resolver];
    const imports = { host: Object.fromEntries(functions.map((f, i) => [`f${i}`, f])) };
    const trampoline = new WebAssembly.Instance(new WebAssembly.Module(trampolineBytes(SIGNATURES)), imports);
    this.serviceBase = this.table.grow(functions.length);
    functions.forEach((_, i) => this.table.set(this.serviceBase + i, trampoline.exports[`f${i}`]));
    this.resolverIndex = this.serviceBase + services.length;
  }
}
