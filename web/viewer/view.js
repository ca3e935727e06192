// The picture's view: the canvas fitted to the space it has (small
// pictures scaled up, crisp, large ones scaled down), or at a chosen zoom,
// scrolled inside the stage. The canvas's pixels are drawn by the worker;
// here only its displayed size changes.

const STEPS = [1 / 32, 1 / 16, 1 / 8, 1 / 6, 1 / 4, 1 / 3, 1 / 2, 2 / 3, 1, 1.5, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64];

export class View {
  constructor(stage, frame, controls) {
    this.stage = stage;
    this.frame = frame;
    this.c = controls;
    this.canvas = null;
    this.width = 0;
    this.height = 0;
    this.fit = true;
    this.scale = 1;
    controls.fit.addEventListener('click', () => this.setFit());
    controls.actual.addEventListener('click', () => this.setScale(1));
    controls.in.addEventListener('click', () => this.zoom(+1));
    controls.out.addEventListener('click', () => this.zoom(-1));
    stage.addEventListener('keydown', (e) => {
      const keys = { '+': () => this.zoom(+1), '=': () => this.zoom(+1), '-': () => this.zoom(-1), 0: () => this.setFit(), 1: () => this.setScale(1) };
      if (keys[e.key] && !e.ctrlKey && !e.metaKey) {
        e.preventDefault();
        keys[e.key]();
      }
    });
    stage.addEventListener(
      'wheel',
      (e) => {
        if (!e.ctrlKey) return;
        e.preventDefault();
        this.zoom(e.deltaY < 0 ? +1 : -1);
      },
      { passive: false },
    );
    new ResizeObserver(() => this.layout()).observe(stage);
  }

  // A new canvas for a new document (a canvas can be handed to a worker
  // only once).
  newCanvas() {
    this.canvas = document.createElement('canvas');
    this.canvas.className = 'picture';
    this.canvas.setAttribute('aria-hidden', 'true');
    this.frame.replaceChildren(this.canvas);
    this.fit = true;
    return this.canvas;
  }

  clear() {
    this.frame.replaceChildren();
    this.canvas = null;
    this.width = this.height = 0;
    this.layout();
  }

  // The picture in pixels, when the page draws it itself (no OffscreenCanvas).
  draw({ width, height, data }) {
    if (!this.canvas) return;
    this.canvas.width = width;
    this.canvas.height = height;
    this.canvas.getContext('2d').putImageData(new ImageData(data, width, height), 0, 0);
  }

  setSize(width, height) {
    this.width = width;
    this.height = height;
    this.layout();
  }

  fitScale() {
    const w = this.stage.clientWidth - 16;
    const h = this.stage.clientHeight - 16;
    if (this.width === 0 || this.height === 0 || w <= 0 || h <= 0) return 1;
    return Math.max(1 / 64, Math.min(64, w / this.width, h / this.height));
  }

  setFit() {
    this.fit = true;
    this.layout();
  }

  setScale(scale) {
    this.fit = false;
    this.scale = scale;
    this.layout();
  }

  zoom(direction) {
    const now = this.fit ? this.fitScale() : this.scale;
    const next = direction > 0 ? STEPS.find((s) => s > now * 1.001) : [...STEPS].reverse().find((s) => s < now / 1.001);
    if (next !== undefined) this.setScale(next);
  }

  layout() {
    const scale = this.fit ? this.fitScale() : this.scale;
    this.c.fit.setAttribute('aria-pressed', String(this.fit));
    this.c.value.textContent = `${scale >= 1 ? Math.round(scale * 100) : (scale * 100).toFixed(1)}%`;
    this.frame.style.width = `${Math.max(1, Math.round(this.width * scale))}px`;
    this.frame.style.height = `${Math.max(1, Math.round(this.height * scale))}px`;
    this.frame.classList.toggle('pixelated', scale >= 2);
    this.frame.hidden = this.width === 0;
  }
}
