// The layer panel: the document's tree, topmost first, each layer and group
// with its visibility, mode (by its plain name) and opacity, and its place
// in the stack, changed by dragging its handle (mouse, pen or touch) or by
// its arrow buttons (keyboard). Every control is a native one, so Tab
// reaches each and the keyboard works them.
import { MODE_LABELS } from '../src/modes.js';

const PASS_THROUGH = 'Pass Through';

export class Panel {
  // on: {change(change), select(id)}.
  constructor(list, on) {
    this.list = list;
    this.on = on;
    this.info = null;
    this.selected = null;
    this.drag = null;
  }

  // Shows `info` (the document's tree). When only settings changed, the
  // rows are updated in place, so that the control in use keeps its focus
  // and its place; a new order rebuilds them.
  render(info) {
    const before = this.info;
    this.info = info;
    if (!info) {
      this.list.replaceChildren();
      this.selected = null;
      return;
    }
    if (before && shape(before.tree) === shape(info.tree) && before.format === info.format) {
      this.refresh(info.tree);
      return;
    }
    const focused = document.activeElement?.closest?.('li')?.dataset.id;
    const focusClass = document.activeElement?.dataset?.control;
    this.list.replaceChildren(...this.items(info.tree, null));
    // Keep the keyboard where it was across a rebuild.
    if (focused !== undefined && focusClass) this.list.querySelector(`li[data-id="${focused}"] [data-control="${focusClass}"]`)?.focus();
    if (this.selected !== null && !this.find(this.selected)) this.selected = null;
    this.highlight();
  }

  refresh(group) {
    for (const node of group.children) {
      const li = this.list.querySelector(`li[data-id="${node.id}"]`);
      const control = (name) => li.querySelector(`:scope > .row [data-control="${name}"]`);
      const active = document.activeElement;
      li.classList.toggle('hidden-node', !node.visible);
      control('visible').checked = node.visible;
      const mode = control('mode');
      if (node.opKnown && mode !== active) mode.value = node.passThrough ? PASS_THROUGH : String(node.mode);
      const opacity = control('opacity');
      if (opacity !== active) opacity.value = String(Math.round(node.opacity * 100));
      li.querySelector(':scope > .row output').textContent = `${Math.round(node.opacity * 100)}%`;
      if (node.isGroup) this.refresh(node);
    }
  }

  find(id, node = this.info?.tree) {
    if (!node) return null;
    if (node.id === id) return node;
    for (const c of node.children) {
      const f = this.find(id, c);
      if (f) return f;
    }
    return null;
  }

  parentOf(id, node = this.info.tree) {
    for (const c of node.children) {
      if (c.id === id) return node;
      const p = this.parentOf(id, c);
      if (p) return p;
    }
    return null;
  }

  select(id) {
    this.selected = id;
    this.highlight();
    this.on.select(id);
  }

  highlight() {
    for (const li of this.list.querySelectorAll('li')) li.classList.toggle('selected', Number(li.dataset.id) === this.selected);
  }

  // The list items of a group's members, topmost first.
  items(group) {
    return [...group.children].reverse().map((node) => this.item(node));
  }

  item(node) {
    const li = document.createElement('li');
    li.dataset.id = String(node.id);
    li.className = node.isGroup ? 'group' : 'layer';
    if (!node.visible) li.classList.add('hidden-node');
    const name = node.name || (node.isGroup ? '(group)' : '(layer)');
    if (node.clipped) li.classList.add('clipped');
    const row = document.createElement('div');
    row.className = 'row';

    const handle = document.createElement('span');
    handle.className = 'handle';
    handle.textContent = '⠿';
    handle.title = 'Drag to move';
    handle.addEventListener('pointerdown', (e) => this.startDrag(e, node, li));

    const visible = document.createElement('input');
    visible.type = 'checkbox';
    visible.checked = node.visible;
    visible.dataset.control = 'visible';
    visible.setAttribute('aria-label', `Show ${name}`);
    visible.addEventListener('change', () => this.on.change({ id: node.id, visible: visible.checked }));

    const label = document.createElement('button');
    label.type = 'button';
    label.className = 'name';
    label.dataset.control = 'name';
    label.dataset.name = node.name;
    label.textContent = name;
    label.title = node.isGroup ? `group ${name}` : `${name}: ${node.width} × ${node.height} at ${node.x}, ${node.y}`;
    label.addEventListener('click', () => this.select(node.id));
    if (node.features.length > 0 || node.kind === 'Adjustment') label.classList.add('flagged');
    // What the row is, besides a layer or group of pixels.
    const badges = [node.clipped && 'clipped', node.kind === 'Invert' && 'Invert', node.kind === 'SolidFill' && 'fill', node.masked && 'mask', node.kind === 'Adjustment' && 'not drawn'].filter(Boolean);
    if (badges.length > 0) {
      const b = document.createElement('span');
      b.className = 'badges';
      b.textContent = badges.join(' · ');
      label.append(b);
    }

    const mode = document.createElement('select');
    mode.dataset.control = 'mode';
    mode.setAttribute('aria-label', `Mode of ${name}`);
    if (node.isGroup && this.info.format === 'Photoshop') mode.add(new Option(PASS_THROUGH, PASS_THROUGH));
    MODE_LABELS.forEach((label, value) => mode.add(new Option(label, String(value))));
    if (!node.opKnown) {
      const unknown = new Option(`${node.op} (not supported)`, 'unknown');
      unknown.disabled = true;
      mode.add(unknown, 0);
      mode.value = 'unknown';
    } else {
      mode.value = node.passThrough ? PASS_THROUGH : String(node.mode);
    }
    mode.addEventListener('change', () => this.on.change({ id: node.id, mode: mode.value === PASS_THROUGH ? PASS_THROUGH : Number(mode.value) }));

    const opacity = document.createElement('input');
    opacity.type = 'range';
    opacity.min = '0';
    opacity.max = '100';
    opacity.step = '1';
    opacity.value = String(Math.round(node.opacity * 100));
    opacity.dataset.control = 'opacity';
    opacity.setAttribute('aria-label', `Opacity of ${name}`);
    const shown = document.createElement('output');
    shown.textContent = `${Math.round(node.opacity * 100)}%`;
    opacity.addEventListener('input', () => {
      shown.textContent = `${opacity.value}%`;
      this.on.change({ id: node.id, opacity: Number(opacity.value) / 100 });
    });

    const up = this.arrow('↑', `Move ${name} up`, 'up', () => this.step(node, +1));
    const down = this.arrow('↓', `Move ${name} down`, 'down', () => this.step(node, -1));

    const first = document.createElement('div');
    first.className = 'line';
    first.append(handle, visible, label, up, down);
    const second = document.createElement('div');
    second.className = 'line settings-line';
    // An adjustment's mode draws nothing: Invert inverts whatever its mode.
    if (node.kind === 'Invert' || node.kind === 'Adjustment') mode.hidden = true;
    second.append(mode, opacity, shown);
    row.append(first, second);
    li.append(row);
    if (node.isGroup) {
      const ul = document.createElement('ul');
      ul.append(...this.items(node));
      li.append(ul);
    }
    return li;
  }

  arrow(text, label, control, action) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'arrow';
    b.textContent = text;
    b.dataset.control = control;
    b.setAttribute('aria-label', label);
    b.addEventListener('click', action);
    return b;
  }

  // One place up (+1) or down (-1) among its siblings; past the end of its
  // group, out of the group, above or below it.
  step(node, by) {
    const parent = this.parentOf(node.id);
    const i = parent.children.findIndex((c) => c.id === node.id);
    const j = i + by;
    if (j >= 0 && j < parent.children.length) {
      this.on.change({ id: node.id, move: { target: parent.children[j].id, where: by > 0 ? 'above' : 'below' } });
    } else if (parent !== this.info.tree) {
      this.on.change({ id: node.id, move: { target: parent.id, where: by > 0 ? 'above' : 'below' } });
    }
  }

  // --- dragging ------------------------------------------------------------

  startDrag(event, node, li) {
    if (event.button !== 0) return;
    event.preventDefault();
    const handle = event.currentTarget;
    handle.setPointerCapture(event.pointerId);
    li.classList.add('dragging');
    this.drag = { node, li, target: null, where: null };
    const move = (e) => this.dragTo(e.clientX, e.clientY);
    const end = (e) => {
      handle.removeEventListener('pointermove', move);
      handle.removeEventListener('pointerup', end);
      handle.removeEventListener('pointercancel', end);
      li.classList.remove('dragging');
      const { target, where } = this.drag;
      this.clearMarks();
      this.drag = null;
      if (e.type === 'pointerup' && target !== null && target !== node.id) this.on.change({ id: node.id, move: { target, where } });
    };
    handle.addEventListener('pointermove', move);
    handle.addEventListener('pointerup', end);
    handle.addEventListener('pointercancel', end);
  }

  // Marks where the dragged node would go: above or below the row under the
  // pointer, or into a group when over the middle of its row.
  dragTo(x, y) {
    this.clearMarks();
    // Near the top or bottom of what scrolls the list, scroll it on.
    const scroller = scrollerOf(this.list);
    if (scroller) {
      const box = scroller.getBoundingClientRect();
      const top = Math.max(box.top, 0);
      const bottom = Math.min(box.bottom, window.innerHeight);
      if (y < top + 40) scroller.scrollBy(0, -20);
      else if (y > bottom - 40) scroller.scrollBy(0, 20);
    }
    const row = document.elementFromPoint(x, y)?.closest?.('.row');
    const li = row?.parentElement;
    if (!li || !this.list.contains(li) || this.drag.li.contains(li)) {
      this.drag.target = null;
      return;
    }
    const box = row.getBoundingClientRect();
    const f = (y - box.top) / box.height;
    const isGroup = li.classList.contains('group');
    const where = isGroup && f > 0.3 && f < 0.7 ? 'into' : f < 0.5 ? 'above' : 'below';
    this.drag.target = Number(li.dataset.id);
    this.drag.where = where;
    li.classList.add(`drop-${where}`);
  }

  clearMarks() {
    for (const el of this.list.querySelectorAll('.drop-above, .drop-below, .drop-into')) el.classList.remove('drop-above', 'drop-below', 'drop-into');
  }
}

// The nearest element that scrolls `el`'s contents.
function scrollerOf(el) {
  for (let e = el.parentElement; e; e = e.parentElement) {
    const overflow = getComputedStyle(e).overflowY;
    if ((overflow === 'auto' || overflow === 'scroll') && e.scrollHeight > e.clientHeight) return e;
  }
  return document.scrollingElement;
}

// The tree's order and kinds, to tell a new order from new settings.
const shape = (node) => `${node.id}${node.opKnown ? '' : '?'}(${node.children.map(shape).join(',')})`;
