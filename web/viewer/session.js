// The page's side of one open document: its worker, requests answered by
// promise, and the progress and pictures the worker reports. Closing the
// session ends the worker, which gives back all of the document's memory
// (its module instance, its decoded layers, its picture).

export class Session {
  // module: the compiled blend library (WebAssembly.Module); canvas: the
  // <canvas> the picture is shown in, handed to the worker when the browser
  // can; on: {progress, rendered, frame} callbacks.
  constructor(module, canvas, on) {
    this.on = on;
    this.next = 1;
    this.pending = new Map();
    this.worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
    this.worker.onmessage = ({ data }) => this.message(data);
    this.worker.onerror = (event) => {
      event.preventDefault?.();
      this.fail(new Error(`the document's worker failed: ${event.message ?? 'it could not start'}`));
    };
    this.module = module;
    this.offscreen = canvas.transferControlToOffscreen ? canvas.transferControlToOffscreen() : null;
    this.closed = false;
  }

  message(data) {
    if (data.id === undefined) {
      this.on[data.type]?.(data);
      return;
    }
    const p = this.pending.get(data.id);
    this.pending.delete(data.id);
    if (data.ok) p?.resolve(data.result);
    else p?.reject(Object.assign(new Error(data.error.message), { kind: data.error.kind }));
  }

  fail(error) {
    for (const p of this.pending.values()) p.reject(error);
    this.pending.clear();
  }

  request(type, payload = {}, transfer = []) {
    if (this.closed) return Promise.reject(new Error('the document is closed'));
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.worker.postMessage({ ...payload, id, type }, transfer);
    });
  }

  // bytes: an ArrayBuffer (handed over), or null for the built-in pictures.
  open(bytes, name, settings) {
    const transfer = [bytes, this.offscreen].filter(Boolean);
    return this.request('open', { module: this.module, bytes: bytes ?? new ArrayBuffer(0), name, settings, offscreen: this.offscreen }, transfer);
  }

  // Asks the worker to stop what it is doing at its next step.
  cancel() {
    if (!this.closed) this.worker.postMessage({ type: 'cancel', id: 0 });
  }

  close() {
    if (this.closed) return;
    this.closed = true;
    this.worker.terminate();
    this.fail(new Error('the document was closed'));
  }
}
