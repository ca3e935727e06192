// Reads stack.xml, OpenRaster's description of the layer stack, with the
// rules of the layerblend tool: one <stack> in <image>, only <stack> and
// <layer> inside it, integers and opacities checked as the tool checks
// them, and a composite-op the library has no mode for kept as Normal with
// the message that refuses it, so that the stack can be listed whole.
import { OP_NAMES, modeFromOpName } from '../../modes.js';
import { inputError } from '../core/errors.js';
import { MAX_COORDINATE, MAX_LAYERS, MAX_NESTING } from '../core/limits.js';
import { XmlError, parseXml, xmlText } from './xml.js';

const SPACE = '[ \\t\\n\\v\\f\\r]*';
const INTEGER = new RegExp(`^${SPACE}([+-]?\\d+)$`);
const DECIMAL = new RegExp(`^${SPACE}([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)$`);
const HEX = new RegExp(`^${SPACE}([+-]?)0[xX]((?:[0-9a-fA-F]+\\.?[0-9a-fA-F]*|\\.[0-9a-fA-F]+))(?:[pP]([+-]?\\d+))?$`);

// The number C's strtod reads from the whole of `text`, or NaN when it
// does not read all of it.
function strtod(text) {
  const d = DECIMAL.exec(text);
  if (d) return Number(d[1]);
  const h = HEX.exec(text);
  if (!h) return NaN;
  const [whole, fraction = ''] = h[2].split('.');
  const mantissa = BigInt(`0x${whole || '0'}${fraction}`);
  const v = Number(mantissa) * 2 ** (Number(h[3] ?? 0) - 4 * fraction.length);
  return h[1] === '-' ? -v : v;
}

export const unknownOpMessage = (where, what, op) =>
  `${where}: ${what}: unsupported composite-op '${op}'; supported: ${OP_NAMES.join(', ')} (unknownOpAsNormal composites it as svg:src-over)`;

class Parser {
  constructor(where) {
    this.where = where;
    this.count = 0;
  }

  parse(bytes) {
    let image;
    try {
      image = parseXml(xmlText(bytes));
    } catch (e) {
      if (e instanceof XmlError) inputError(this.where, `XML error at byte ${e.offset}: ${e.message}`);
      throw e;
    }
    if (image?.name !== 'image') inputError(this.where, `the root element is <${image?.name ?? ''}>, not <image>`);
    const stack = { width: 0, height: 0, where: this.where, root: null };
    stack.width = this.integer(image, 'w', '<image>', -1, true);
    stack.height = this.integer(image, 'h', '<image>', -1, true);
    if (stack.width < 1 || stack.height < 1) inputError(this.where, `<image> size ${stack.width}x${stack.height} is empty`);
    let top = null;
    for (const child of image.children) {
      if (child.name !== 'stack') this.unsupported(child, '<image>');
      if (top) inputError(this.where, '<image> holds more than one <stack>');
      top = child;
    }
    if (!top) inputError(this.where, '<image> holds no <stack>');
    // The outermost stack is the image itself: only its children count.
    stack.root = newNode(true);
    stack.root.name = 'image';
    this.children(top, stack.root, 1);
    return stack;
  }

  children(xml, group, depth) {
    if (depth > MAX_NESTING) inputError(this.where, `stacks nested deeper than ${MAX_NESTING}`);
    for (const child of xml.children) {
      const isLayer = child.name === 'layer';
      if (!isLayer && child.name !== 'stack') this.unsupported(child, '<stack>');
      if (++this.count > MAX_LAYERS) inputError(this.where, `more than ${MAX_LAYERS} layers`);
      const node = newNode(!isLayer);
      this.common(child, node);
      if (isLayer) {
        const src = child.attrs.get('src') ?? '';
        if (src === '') inputError(this.where, `${this.what(node)} has no src`);
        node.src = src;
      } else {
        this.children(child, node, depth + 1);
      }
      group.children.push(node);
    }
    // stack.xml lists the topmost element first; the library stacks from
    // index 0, the bottom, upwards.
    group.children.reverse();
  }

  common(xml, node) {
    node.name = xml.attrs.get('name') ?? '';
    const what = this.what(node);
    node.label = what;
    node.x = this.integer(xml, 'x', what, 0, false);
    node.y = this.integer(xml, 'y', what, 0, false);
    if (xml.attrs.has('opacity')) node.opacity = this.opacity(xml.attrs.get('opacity'), what);
    const visibility = xml.attrs.get('visibility') ?? 'visible';
    if (visibility === 'hidden') node.visible = false;
    else if (visibility !== 'visible') inputError(this.where, `${what}: visibility '${visibility}' is neither 'visible' nor 'hidden'`);
    if (xml.attrs.has('composite-op')) node.op = xml.attrs.get('composite-op');
    const mode = modeFromOpName(node.op);
    if (mode !== undefined) {
      node.mode = mode;
    } else {
      node.mode = 0;
      node.opKnown = false;
      node.opError = unknownOpMessage(this.where, what, node.op);
    }
  }

  what(node) {
    return `${node.isGroup ? 'stack' : 'layer'} ${this.count}${node.name === '' ? '' : ` '${node.name}'`}`;
  }

  integer(xml, attr, what, fallback, required) {
    if (!xml.attrs.has(attr)) {
      if (required) inputError(this.where, `${what} has no ${attr}`);
      return fallback;
    }
    const text = xml.attrs.get(attr);
    const m = INTEGER.exec(text);
    const v = m ? Number(m[1]) : NaN;
    // strtoll: beyond 64 bits is a range error.
    if (!m || Math.abs(v) > 2 ** 63) inputError(this.where, `${what}: ${attr}='${text}' is not an integer`);
    if (v > MAX_COORDINATE || v < -MAX_COORDINATE) inputError(this.where, `${what}: ${attr}=${text} is outside the supported range of +-${MAX_COORDINATE}`);
    return v;
  }

  opacity(text, what) {
    const v = strtod(text);
    if (!(v >= 0 && v <= 1)) inputError(this.where, `${what}: opacity '${text}' is not a number from 0 to 1`);
    return Math.fround(v);
  }

  unsupported(xml, parent) {
    inputError(this.where, `unsupported element <${xml.name}> in ${parent}`);
  }
}

// What a node is: pixels of its own, a group, a solid-colour fill, an
// Invert adjustment, or another adjustment (or a gradient or pattern fill),
// which is not drawn.
export const NodeKind = Object.freeze({ Layer: 'Layer', Group: 'Group', SolidFill: 'SolidFill', Invert: 'Invert', Adjustment: 'Adjustment' });

// A node of a layer stack as the document describes it, its children
// bottom first. `label` names it in messages; `fill` is Photoshop's fill
// opacity byte; `mask` a user mask {x, y, width, height, outside, enabled}
// in the image's coordinates; `clipped`: clipped to the nearest node below
// it that is not clipped itself; `features`: what cannot be drawn, each
// {name, instead}.
export function newNode(isGroup) {
  return {
    isGroup,
    kind: isGroup ? NodeKind.Group : NodeKind.Layer,
    name: '',
    label: '',
    src: '',
    x: 0,
    y: 0,
    opacity: 1,
    fill: 255,
    visible: true,
    op: 'svg:src-over',
    mode: 0,
    opKnown: true,
    opError: '',
    passThrough: false,
    clipped: false,
    mask: null,
    features: [],
    children: [],
  };
}

// `where` names the file in errors ("garden.ora:stack.xml").
export function parseStackXml(bytes, where) {
  return new Parser(where).parse(bytes);
}
