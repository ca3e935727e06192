// Photoshop's descriptors, the structured values some layer blocks hold
// ('SoCo', a solid fill's colour): read into a small tree, with every
// count and length checked against the block.
import { printable } from '../core/errors.js';
import { MAX_NESTING } from '../core/limits.js';

function unicodeText(r) {
  const count = r.u32();
  if (count > Math.floor(r.remaining() / 2)) r.fail(`descriptor text of ${count} characters runs past its block`);
  return r.utf16(count).replace(/\0+$/, '');
}

// A key or class: a length and that many bytes, or 0 and four bytes.
function id(r) {
  const length = r.u32();
  if (length > r.remaining()) r.fail(`descriptor key of ${length} bytes runs past its block`);
  const n = length === 0 ? 4 : length;
  const at = r.here();
  r.skip(n);
  return String.fromCharCode(...r.bytes.subarray(at, at + n));
}

function value(r, type, depth) {
  if (depth > MAX_NESTING) r.fail(`descriptors nested deeper than ${MAX_NESTING}`);
  let v = { type, number: 0, text: '', items: [], list: [] };
  if (type === 'Objc' || type === 'GlbO') {
    v = { ...readDescriptor(r, depth + 1), type };
  } else if (type === 'VlLs') {
    const count = r.u32();
    if (count > Math.floor(r.remaining() / 4)) r.fail(`descriptor list of ${count} items runs past its block`);
    for (let i = 0; i < count; ++i) v.list.push(value(r, r.key(), depth + 1));
  } else if (type === 'doub') {
    v.number = r.f64();
  } else if (type === 'UntF') {
    r.skip(4);
    v.number = r.f64();
  } else if (type === 'UnFl') {
    r.skip(4);
    const count = r.u32();
    if (count > Math.floor(r.remaining() / 8)) r.fail('descriptor numbers run past their block');
    for (let i = 0; i < count; ++i) v.list.push({ type: 'doub', number: r.f64(), text: '', items: [], list: [] });
  } else if (type === 'long') {
    v.number = r.i32();
  } else if (type === 'comp') {
    const u = r.u64();
    v.number = Number(BigInt.asIntN(64, BigInt(u)));
  } else if (type === 'bool') {
    v.number = r.u8();
  } else if (type === 'TEXT') {
    v.text = unicodeText(r);
  } else if (type === 'enum') {
    id(r);
    v.text = id(r);
  } else if (type === 'type' || type === 'GlbC') {
    unicodeText(r);
    v.text = id(r);
  } else if (type === 'alis' || type === 'tdta') {
    r.skip(r.u32());
  } else {
    r.fail(`descriptor item of unknown type '${printable(type)}'`);
  }
  return v;
}

const item = (v, key) => v.items.find((i) => i.key === key)?.value ?? null;

// A descriptor (its name, class and items) from `r`.
export function readDescriptor(r, depth = 0) {
  const d = { type: 'Objc', number: 0, text: '', items: [], list: [] };
  unicodeText(r);
  d.text = id(r);
  const count = r.u32();
  if (count > Math.floor(r.remaining() / 8)) r.fail(`descriptor of ${count} items runs past its block`);
  for (let i = 0; i < count; ++i) {
    const key = id(r);
    const type = r.key();
    d.items.push({ key, value: value(r, type, depth) });
  }
  return d;
}

// C's "%f" of a double.
const fixed = (v) => (Number.isNaN(v) ? 'nan' : v === Infinity ? 'inf' : v === -Infinity ? '-inf' : v.toFixed(6));

// The colour [r, g, b, 255] of a solid fill's 'SoCo' block: its version,
// then a descriptor whose 'Clr ' item is an RGB colour ('RGBC', with
// 'Rd  ', 'Grn ' and 'Bl  ' from 0 to 255, rounded to the nearest byte).
// An input error when the block is malformed or the colour lies outside
// that range; {why} for a colour of another kind (HSB, Lab...).
export function readSolidColour(block) {
  const version = block.u32();
  if (version !== 16) block.fail(`solid fill descriptor version ${version} is not 16`);
  const fill = readDescriptor(block);
  const colour = item(fill, 'Clr ');
  if (!colour || colour.type !== 'Objc') block.fail("solid fill descriptor without its colour ('Clr ')");
  if (colour.text !== 'RGBC') return { why: `colour given as '${printable(colour.text)}'` };
  const channels = ['Rd  ', 'Grn ', 'Bl  '].map((key) => {
    const v = item(colour, key);
    if (!v || v.type !== 'doub') block.fail(`solid fill colour without its '${key}'`);
    if (!(v.number >= 0 && v.number <= 255)) block.fail(`solid fill colour '${key}' is ${fixed(v.number)}, outside 0 to 255`);
    return Math.floor(v.number + 0.5);
  });
  return { colour: [...channels, 255] };
}
