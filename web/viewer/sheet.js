// The mode sheet: the document with one layer or group in each of the
// nineteen modes, as small previews the worker makes (every layer
// point-sampled, then flattened by the same rules), in a dialog of
// buttons: choosing one sets that mode.
import { MODE_LABELS } from '../src/modes.js';

const SIZE = 160;

export class Sheet {
  constructor(dialog, tiles, choose) {
    this.dialog = dialog;
    this.tiles = tiles;
    this.choose = choose;
    this.session = null;
    this.target = null;
    this.asked = 0;
    dialog.addEventListener('close', () => {
      this.session = null;
    });
  }

  get isOpen() {
    return this.dialog.open;
  }

  open(session, node) {
    this.session = session;
    this.target = node;
    this.dialog.querySelector('h2').textContent = `Modes of ${node.name || 'the layer'}`;
    this.tiles.replaceChildren(
      ...MODE_LABELS.map((label, mode) => {
        const b = document.createElement('button');
        b.type = 'button';
        b.className = 'tile';
        b.dataset.mode = String(mode);
        b.setAttribute('aria-pressed', String(!node.passThrough && node.opKnown && node.mode === mode));
        const canvas = document.createElement('canvas');
        canvas.className = 'checker';
        const caption = document.createElement('span');
        caption.textContent = label;
        b.append(canvas, caption);
        b.addEventListener('click', () => {
          this.choose(node.id, mode);
          this.close();
        });
        return b;
      }),
    );
    if (!this.dialog.open) this.dialog.showModal();
    this.refresh();
  }

  close() {
    if (this.dialog.open) this.dialog.close();
  }

  // Asks the worker for the previews; a later request wins.
  async refresh() {
    if (!this.session || !this.target) return;
    const asked = ++this.asked;
    let tiles;
    try {
      tiles = await this.session.request('sheet', { node: this.target.id, size: SIZE });
    } catch {
      return; // closed meanwhile
    }
    if (asked !== this.asked) return;
    tiles.forEach((p, mode) => {
      const tile = this.tiles.children[mode];
      const canvas = tile?.querySelector('canvas');
      if (!canvas) return;
      tile.dataset.drawn = 'true';
      canvas.width = p.width;
      canvas.height = p.height;
      canvas.getContext('2d').putImageData(new ImageData(p.data, p.width, p.height), 0, 0);
    });
  }
}
