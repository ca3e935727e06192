// The viewer page: a layered document (OpenRaster, Photoshop, or pictures
// made into layers) opened into a worker of its own (session.js), shown
// fitted to the view (view.js), its layers in a panel (panel.js) whose
// changes the worker turns into a new picture, the mode sheet of a layer
// (sheet.js), and exports of the picture and of the stack. The page itself
// only ever handles controls and messages; every decode, composite and
// encode runs in the worker.
import { Panel } from './panel.js';
import { Session } from './session.js';
import { Sheet } from './sheet.js';
import { View } from './view.js';

const $ = (id) => document.getElementById(id);

// Long tasks on this thread, for the page's own test and for anyone who
// wants to check that the page stays responsive.
const longTasks = [];
try {
  new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask', buffered: true });
} catch {
  // Not every browser reports long tasks.
}

async function compileModule() {
  const url = new URL('../layerblend.wasm', import.meta.url);
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
  // A server that does not call it application/wasm still serves its bytes.
  return WebAssembly.compile(await response.arrayBuffer());
}

let module;
try {
  if (typeof Worker === 'undefined' || typeof WebAssembly === 'undefined') throw new Error('this browser lacks Web Workers or WebAssembly');
  module = await compileModule();
} catch (e) {
  $('no-module').querySelector('p').insertAdjacentText('beforeend', ` The module could not be loaded: ${e.message}.`);
  throw e;
}
$('no-module').hidden = true;
$('app').hidden = false;

const view = new View($('stage'), $('frame'), { fit: $('zoom-fit'), out: $('zoom-out'), in: $('zoom-in'), actual: $('zoom-actual'), value: $('zoom-value') });
let session = null;
let info = null;
let busy = null; // {what, since, opening}
let lastRender = null;

const panel = new Panel($('tree'), {
  change: (change) => changeNode(change),
  select: (id) => inspect(id),
});
const sheet = new Sheet($('sheet'), $('tiles'), (id, mode) => changeNode({ id, mode }));

function status(text, isError = false) {
  $('status').textContent = text;
  $('status').classList.toggle('error', isError);
}

function settings() {
  const max = Number($('max-pixels').value);
  return {
    ignoreUnsupported: $('ignore-unsupported').checked,
    unknownOpAsNormal: $('unknown-op').checked,
    merged: $('merged').checked,
    maxPixels: Number.isSafeInteger(max) && max > 0 ? max : undefined,
  };
}

// --- progress -------------------------------------------------------------

const PHASES = { decode: 'Decoding', composite: 'Compositing', sheet: 'Mode sheet' };
let lastProgress = null;
let progressTimer = 0;

function startBusy(what, opening = false) {
  busy = { what, since: performance.now(), opening };
  clearTimeout(progressTimer);
  // Only work that takes longer than a moment shows its progress.
  progressTimer = setTimeout(showProgress, 100);
}

function endBusy() {
  busy = null;
  clearTimeout(progressTimer);
  $('progress').hidden = true;
}

function showProgress() {
  if (!busy) return;
  $('progress').hidden = false;
  const p = lastProgress;
  const bar = $('progress-bar');
  if (p && p.total > 0) {
    bar.max = p.total;
    bar.value = p.done;
    $('progress-text').textContent = `${busy.what}: ${PHASES[p.phase] ?? p.phase}, layer ${Math.min(p.done + 1, p.total)} of ${p.total}`;
  } else {
    bar.removeAttribute('value');
    $('progress-text').textContent = `${busy.what}…`;
  }
}

$('cancel').addEventListener('click', () => {
  if (!busy || !session) return;
  if (busy.opening) {
    closeDocument();
    status('Opening cancelled.');
  } else {
    session.cancel();
  }
});

// --- the document -----------------------------------------------------------

function closeDocument() {
  session?.close();
  session = null;
  info = null;
  lastRender = null;
  endBusy();
  panel.render(null);
  sheet.close();
  $('inspector').hidden = true;
  view.clear();
  $('caption').textContent = 'No document open: open or drop an .ora, .psd or .psb file, or a picture.';
  $('facts').textContent = '';
  updateButtons();
}

function updateButtons() {
  for (const id of ['export-png', 'export-ora', 'close', 'add-file']) $(id).disabled = session === null;
  $('add-label').classList.toggle('disabled', session === null);
}

// bytes: an ArrayBuffer, or null for the built-in pictures.
async function openDocument(bytes, name) {
  closeDocument();
  const canvas = view.newCanvas();
  const mine = new Session(module, canvas, {
    progress: (p) => {
      lastProgress = p;
      if (busy && !$('progress').hidden) showProgress();
    },
    opened: (o) => {
      if (session !== mine) return;
      info = o.info;
      view.setSize(info.width, info.height);
      panel.render(info);
    },
    rendered: (r) => rendered(mine, r),
    frame: (f) => view.draw(f),
  });
  session = mine;
  updateButtons();
  status(`Opening ${name ?? 'the built-in pictures'}…`);
  startBusy(`Opening ${name ?? 'the built-in pictures'}`, true);
  const started = performance.now();
  try {
    info = await mine.open(bytes, name, settings());
  } catch (e) {
    if (session !== mine) return; // closed or replaced meanwhile
    closeDocument();
    status(e.message, true);
    return;
  }
  if (session !== mine) return;
  endBusy();
  view.setSize(info.width, info.height);
  panel.render(info);
  // A refusal of its picture stays shown.
  if (lastRender !== null)
    status(`${info.name}: ${info.format === 'Photoshop' ? `Photoshop document (${info.colourMode}, ${info.depth} bits)` : 'OpenRaster stack'}, opened in ${Math.round(performance.now() - started)} ms.`);
}

function rendered(from, r) {
  if (from !== session) return;
  if (r.error) {
    if (!busy?.opening) endBusy();
    const hint = /ignoreUnsupported|unknownOpAsNormal/.test(r.error.message) ? ' (see Settings)' : '';
    status(r.error.kind === 'Cancelled' ? 'Cancelled: the picture shows the settings before the last change.' : `${r.error.message}${hint}`, r.error.kind !== 'Cancelled');
    return;
  }
  lastRender = r;
  if (!busy?.opening) endBusy();
  view.setSize(r.width, r.height);
  $('caption').textContent = `${info?.name ?? ''}: ${r.width} × ${r.height} pixels, flattened in ${Math.round(r.ms)} ms`;
  const mb = (n) => `${(n / 2 ** 20).toFixed(1)} MiB`;
  $('facts').textContent = `Memory: module ${mb(r.memory.module)}, decoded layers ${mb(r.memory.decoded)}`;
  if (r.warnings.length > 0) status(r.warnings.join(' '));
  if (sheet.isOpen) sheet.refresh();
}

async function changeNode(change) {
  if (!session) return;
  startBusy('Updating');
  try {
    info = await session.request('change', { change });
    panel.render(info);
    inspect(panel.selected);
  } catch (e) {
    endBusy();
    status(e.message, true);
  }
}

function findNode(id, node = info?.tree) {
  if (!node) return null;
  if (node.id === id) return node;
  for (const c of node.children) {
    const found = findNode(id, c);
    if (found) return found;
  }
  return null;
}

// The selected layer's facts, position and mode sheet.
function inspect(id) {
  const node = id === null || id === undefined ? null : findNode(id);
  $('inspector').hidden = node === null;
  if (!node) return;
  $('inspector-name').textContent = node.name || '(no name)';
  const facts = [
    ['Kind', { Layer: 'layer', Group: node.passThrough ? 'pass-through group' : 'group', SolidFill: 'solid fill', Invert: 'Invert adjustment', Adjustment: 'adjustment' }[node.kind] ?? 'layer'],
    ...(node.isGroup ? [] : [['Pixels', node.width > 0 ? `${node.width} × ${node.height}` : 'none'], ['Source', node.source]]),
    ['Written as', node.op],
    ...(node.fill !== 255 ? [['Fill opacity', `${Math.round((node.fill / 255) * 100)}% (drawn as opacity × fill)`]] : []),
    ...(node.clipped ? [['Clipped', 'to the layer or group below it']] : []),
    ...(node.masked ? [['Mask', 'yes']] : []),
    ...(node.features.length > 0 ? [['Cannot draw', node.features.join(', ')]] : []),
    ...(node.kind === 'Adjustment' ? [['Note', 'left out of the picture']] : []),
  ];
  $('inspector-facts').replaceChildren(
    ...facts.flatMap(([k, v]) => {
      const dt = document.createElement('dt');
      dt.textContent = k;
      const dd = document.createElement('dd');
      dd.textContent = v;
      return [dt, dd];
    }),
  );
  const movable = !(node.isGroup && info.format === 'Photoshop');
  $('position').hidden = !movable;
  $('layer-x').value = String(node.x);
  $('layer-y').value = String(node.y);
  sheet.target = node;
}

for (const axis of ['layer-x', 'layer-y'])
  $(axis).addEventListener('change', () => {
    const x = Number($('layer-x').value);
    const y = Number($('layer-y').value);
    if (panel.selected !== null && Number.isSafeInteger(x) && Number.isSafeInteger(y)) changeNode({ id: panel.selected, x, y });
  });

$('open-sheet').addEventListener('click', () => {
  if (session && panel.selected !== null) sheet.open(session, findNode(panel.selected), info.format === 'Photoshop');
});

// --- files ------------------------------------------------------------------

const isDocumentName = (name) => /\.(ora|psd|psb)$/i.test(name);

async function addLayer(file) {
  if (!session) return openDocument(await file.arrayBuffer(), file.name);
  startBusy(`Adding ${file.name}`);
  try {
    const bytes = await file.arrayBuffer();
    const { id, info: next } = await session.request('addLayer', { bytes, name: file.name }, [bytes]);
    info = next;
    panel.render(info);
    panel.select(id);
  } catch (e) {
    endBusy();
    status(e.message, true);
  }
}

$('open-file').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  event.target.value = '';
  if (file) await openDocument(await file.arrayBuffer(), file.name);
});
$('add-file').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  event.target.value = '';
  if (file) await addLayer(file);
});

// Dropping a document opens it; dropping a picture adds it as a layer (or
// opens it, when no document is open).
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dropping');
});
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) document.body.classList.remove('dropping');
});
document.addEventListener('drop', async (event) => {
  event.preventDefault();
  document.body.classList.remove('dropping');
  const file = event.dataTransfer?.files[0];
  if (!file) return;
  if (isDocumentName(file.name) || !session) await openDocument(await file.arrayBuffer(), file.name);
  else await addLayer(file);
});

// --- exports ------------------------------------------------------------------

function download(bytes, name, type) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type }));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

const baseName = () => (info?.name ?? 'layerblend').replace(/\.[^.]*$/, '');

async function exportAs(kind) {
  if (!session) return;
  startBusy(`Exporting ${kind === 'png' ? 'PNG' : '.ora'}`);
  try {
    const bytes = await session.request(kind === 'png' ? 'exportPng' : 'exportOra');
    download(bytes, `${baseName()}${kind === 'png' ? '.png' : '.ora'}`, kind === 'png' ? 'image/png' : 'image/openraster');
    status(`Exported ${kind === 'png' ? 'the picture as PNG' : 'the stack as OpenRaster'} (${bytes.length} bytes).`);
  } catch (e) {
    status(e.message, true);
  } finally {
    endBusy();
  }
}
$('export-png').addEventListener('click', () => exportAs('png'));
$('export-ora').addEventListener('click', () => exportAs('ora'));
$('close').addEventListener('click', () => {
  closeDocument();
  status('Closed; its memory is given back.');
});
for (const id of ['ignore-unsupported', 'unknown-op', 'merged'])
  $(id).addEventListener('change', async () => {
    if (!session) return;
    startBusy('Updating');
    try {
      info = await session.request('settings', { settings: settings() });
      panel.render(info);
    } catch (e) {
      endBusy();
      status(e.message, true);
    }
  });

closeDocument();
await openDocument(null, null);

// For scripts and tests: the page's own operations, and the exact bytes of
// its picture as the worker holds them (a canvas keeps colour premultiplied
// by alpha, so its pixels are not the picture's bytes).
window.viewer = {
  open: (bytes, name) => openDocument(bytes, name),
  close: closeDocument,
  change: changeNode,
  get info() {
    return info;
  },
  get rendered() {
    return lastRender;
  },
  get busy() {
    return busy !== null;
  },
  picture: () => session.request('picture'),
  exportOra: () => session.request('exportOra'),
  exportPng: () => session.request('exportPng'),
  memory: () => session.request('memory'),
  longTasks,
  ready: true,
};
document.documentElement.dataset.ready = 'true';
