// Photoshop's blend keys and the library's modes. The nineteen modes are
// Photoshop's own; its other modes (Dissolve, Linear Burn, Vivid Light...)
// have no counterpart.

// The key of a pass-through group: its children are composited straight
// into the group's parent.
export const PASS_THROUGH_KEY = 'pass';

const KEYS = [
  ['norm', 0, 'Normal'],
  ['mul ', 1, 'Multiply'],
  ['scrn', 2, 'Screen'],
  ['over', 3, 'Overlay'],
  ['dark', 4, 'Darken'],
  ['lite', 5, 'Lighten'],
  ['div ', 6, 'Color Dodge'],
  ['idiv', 7, 'Color Burn'],
  ['hLit', 8, 'Hard Light'],
  ['sLit', 9, 'Soft Light'],
  ['diff', 10, 'Difference'],
  ['smud', 11, 'Exclusion'],
  ['hue ', 12, 'Hue'],
  ['sat ', 13, 'Saturation'],
  ['colr', 14, 'Color'],
  ['lum ', 15, 'Luminosity'],
  ['lddg', 16, 'Linear Dodge (Add)'],
  ['fsub', 17, 'Subtract'],
  ['fdiv', 18, 'Divide'],
];

// Modes named in messages that cannot be composited.
const OTHER_KEYS = [
  ['diss', 'Dissolve'],
  ['lbrn', 'Linear Burn'],
  ['dkCl', 'Darker Color'],
  ['lgCl', 'Lighter Color'],
  ['vLit', 'Vivid Light'],
  ['lLit', 'Linear Light'],
  ['pLit', 'Pin Light'],
  ['hMix', 'Hard Mix'],
];

// The BlendMode value of a blend key ('mul '), exactly; undefined for any other.
export function modeFromBlendKey(key) {
  return KEYS.find(([k]) => k === key)?.[1];
}

// The blend key of a BlendMode value.
export function blendKeyOfMode(mode) {
  return KEYS.find(([, m]) => m === mode)?.[0] ?? 'norm';
}

// Photoshop's name of a blend key ('Linear Dodge (Add)'), or the key itself
// quoted when it is not known.
export function blendKeyName(key) {
  const known = KEYS.find(([k]) => k === key);
  if (known) return known[2];
  if (key === PASS_THROUGH_KEY) return 'Pass Through';
  const other = OTHER_KEYS.find(([k]) => k === key);
  if (other) return `${other[1]} ('${other[0]}')`;
  return `'${key.replace(/[^ -~]/g, '?')}'`;
}

// "'norm' Normal, 'mul ' Multiply, ...": for error messages.
export function supportedBlendKeys() {
  return KEYS.map(([k, , name]) => `'${k}' ${name}`).join(', ');
}
