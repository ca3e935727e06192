// The playground page: two pictures, a mode, an opacity and a position, and
// the result from the library's WebAssembly module. The canvas only shows
// the result; the exact bytes are the module's (window.playground.result),
// and the download is encoded from them, not read back from the canvas.
import { load, MODE_NAMES } from '../src/layerblend.js';
import { decodePicture, encodePng } from './codec.js';
import { flattenOra, readZip } from './ora.js';
import { builtInBackdrop, builtInSource } from './pictures.js';

const $ = (id) => document.getElementById(id);
const lb = await load(new URL('../layerblend.wasm', import.meta.url));

const state = {
  backdrop: builtInBackdrop(),
  source: builtInSource(),
  mode: 1,
  opacity: 1,
  x: 64,
  y: 32,
  view: 'result',
};
let result = null;

const modeSelect = $('mode');
MODE_NAMES.forEach((name, value) => modeSelect.add(new Option(`${value} ${name}`, String(value))));
modeSelect.value = String(state.mode);

function show(canvas, picture) {
  canvas.width = picture.width;
  canvas.height = picture.height;
  if (picture.width > 0 && picture.height > 0)
    canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(picture.data), picture.width, picture.height), 0, 0);
}

function blendWith(mode) {
  const { backdrop, source, opacity, x, y } = state;
  return lb.blend(mode, backdrop, source, { x, y, opacity });
}

function render() {
  $('status').textContent = '';
  try {
    const start = performance.now();
    result = blendWith(state.mode);
    const ms = performance.now() - start;
    show($('result'), result);
    $('result-caption').textContent =
      `${MODE_NAMES[state.mode]}, opacity ${state.opacity.toFixed(2)}, source at ${state.x}, ${state.y}: ` +
      `${result.width} x ${result.height} pixels in ${ms.toFixed(1)} ms`;
    if (state.view === 'sheet') renderSheet();
  } catch (e) {
    $('status').textContent = e.typeName ? `${e.typeName}: ${e.message}` : String(e.message ?? e);
  }
}

function renderSheet() {
  const sheet = $('sheet');
  if (sheet.children.length === 0) {
    MODE_NAMES.forEach((name, value) => {
      const figure = document.createElement('figure');
      figure.dataset.mode = String(value);
      const canvas = document.createElement('canvas');
      canvas.className = 'checker';
      const caption = document.createElement('figcaption');
      caption.textContent = name;
      figure.append(canvas, caption);
      figure.addEventListener('click', () => {
        setMode(value);
        setView('result');
      });
      sheet.append(figure);
    });
  }
  for (const figure of sheet.children) {
    const mode = Number(figure.dataset.mode);
    figure.classList.toggle('current', mode === state.mode);
    show(figure.querySelector('canvas'), blendWith(mode));
  }
}

function setView(view) {
  state.view = view;
  $('result-view').hidden = view !== 'result';
  $('sheet-view').hidden = view !== 'sheet';
  $('view-sheet').hidden = view === 'sheet';
  $('view-result').hidden = view !== 'sheet';
  if (view === 'sheet') renderSheet();
}

function setMode(mode) {
  state.mode = mode;
  modeSelect.value = String(mode);
  render();
}

function setPosition(x, y) {
  state.x = Math.round(x);
  state.y = Math.round(y);
  $('x').value = String(state.x);
  $('y').value = String(state.y);
  render();
}

function setOpacity(opacity) {
  state.opacity = opacity;
  $('opacity').value = String(opacity);
  $('opacity-value').textContent = opacity.toFixed(2);
  render();
}

// A picture from a file's bytes: PNG, JPEG and the like, or an OpenRaster
// file, flattened as the layerblend tool flattens it.
async function pictureOf(bytes, name) {
  const zip = bytes[0] === 0x50 && bytes[1] === 0x4b;
  if (zip || /\.ora$/i.test(name)) {
    readZip(bytes); // a clear error for a damaged archive before anything is decoded
    return flattenOra(lb, bytes, decodePicture);
  }
  return decodePicture(bytes);
}

async function loadInto(slot, bytes, name) {
  try {
    state[slot] = await pictureOf(bytes, name);
    $(`${slot}-name`).textContent = `${name}: ${state[slot].width} x ${state[slot].height}`;
    render();
  } catch (e) {
    $('status').textContent = `${name}: ${e.typeName ? `${e.typeName}: ` : ''}${e.message ?? e}`;
  }
}

for (const slot of ['backdrop', 'source']) {
  $(`${slot}-file`).addEventListener('change', async (event) => {
    const file = event.target.files[0];
    if (file) await loadInto(slot, new Uint8Array(await file.arrayBuffer()), file.name);
  });
  const zone = $(`${slot}-slot`);
  zone.addEventListener('dragover', (event) => {
    event.preventDefault();
    zone.classList.add('over');
  });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', async (event) => {
    event.preventDefault();
    zone.classList.remove('over');
    const file = event.dataTransfer.files[0];
    if (file) await loadInto(slot, new Uint8Array(await file.arrayBuffer()), file.name);
  });
}

modeSelect.addEventListener('change', () => setMode(Number(modeSelect.value)));
$('opacity').addEventListener('input', () => setOpacity(Number($('opacity').value)));
$('x').addEventListener('change', () => setPosition(Number($('x').value), state.y));
$('y').addEventListener('change', () => setPosition(state.x, Number($('y').value)));
$('view-sheet').addEventListener('click', () => setView('sheet'));
$('view-result').addEventListener('click', () => setView('result'));
$('download').addEventListener('click', async () => {
  if (!result) return;
  const link = document.createElement('a');
  link.href = URL.createObjectURL(await encodePng(result));
  link.download = `layerblend-${MODE_NAMES[state.mode]}.png`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
});

// Dragging the result moves the source by as many picture pixels as the
// pointer moves.
const canvas = $('result');
canvas.addEventListener('pointerdown', (event) => {
  const scale = canvas.width / canvas.getBoundingClientRect().width;
  const from = { px: event.clientX, py: event.clientY, x: state.x, y: state.y };
  canvas.setPointerCapture(event.pointerId);
  canvas.classList.add('dragging');
  const move = (e) => setPosition(from.x + (e.clientX - from.px) * scale, from.y + (e.clientY - from.py) * scale);
  const up = () => {
    canvas.removeEventListener('pointermove', move);
    canvas.removeEventListener('pointerup', up);
    canvas.classList.remove('dragging');
  };
  canvas.addEventListener('pointermove', move);
  canvas.addEventListener('pointerup', up);
});

render();

// For scripts and tests: the state, the module's exact result bytes, and
// the same setters the controls use.
window.playground = {
  lb,
  state,
  get result() {
    return result;
  },
  setMode,
  setPosition,
  setOpacity,
  setView,
  loadBackdrop: (bytes, name) => loadInto('backdrop', new Uint8Array(bytes), name),
  loadSource: (bytes, name) => loadInto('source', new Uint8Array(bytes), name),
  encodeResult: async () => new Uint8Array(await (await encodePng(result)).arrayBuffer()),
  ready: true,
};
document.documentElement.dataset.ready = 'true';
