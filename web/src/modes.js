// The nineteen blend modes by BlendMode value: their names in code, their
// names for people ("Color Dodge"), and OpenRaster's composite-op names.
import { MODE_NAMES } from './entries.js';

export { MODE_NAMES };

// "ColorDodge" -> "Color Dodge".
export const MODE_LABELS = MODE_NAMES.map((name) => name.replace(/(?<=[a-z])(?=[A-Z])/g, ' '));

// OpenRaster's composite-op names by BlendMode value; Subtract and Divide,
// which OpenRaster lacks, have names of this project, so that no other
// program mistakes them for one of its modes.
export const OP_NAMES = MODE_NAMES.map((name) => {
  const special = { Normal: 'svg:src-over', Addition: 'svg:plus', Subtract: 'layerblend:subtract', Divide: 'layerblend:divide' };
  return special[name] ?? `svg:${name.replace(/(?<=[a-z])(?=[A-Z])/g, '-').toLowerCase()}`;
});

// The BlendMode value of an OpenRaster composite-op, exactly; undefined
// for any other.
export function modeFromOpName(op) {
  const i = OP_NAMES.indexOf(op);
  return i < 0 ? undefined : i;
}

// A BlendMode value from a value (any int32; values outside 0..18 mean
// Normal, as in the library), a mode name in any case with or without '-',
// '_' or spaces ("color-dodge", "ColorDodge", "Color Dodge"), or a
// composite-op name.
export function modeValue(mode) {
  if (typeof mode === 'number') {
    if (!Number.isInteger(mode) || mode < -(2 ** 31) || mode >= 2 ** 31) throw new RangeError(`blend mode ${mode} is not an int32`);
    return mode;
  }
  if (typeof mode !== 'string') throw new TypeError(`blend mode ${String(mode)} is neither a number nor a name`);
  const op = modeFromOpName(mode);
  if (op !== undefined) return op;
  const plain = mode.replace(/[-_ ]/g, '').toLowerCase();
  const i = MODE_NAMES.findIndex((n) => n.toLowerCase() === plain);
  if (i < 0) throw new RangeError(`unknown blend mode '${mode}'; supported: ${MODE_LABELS.join(', ')}, or the composite-op names ${OP_NAMES.join(', ')}`);
  return i;
}
