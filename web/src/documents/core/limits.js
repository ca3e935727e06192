// The limits that keep hostile input from costing a huge allocation: the
// layerblend tool's defaults and its rules, so that a document the tool
// refuses for its size is refused here too, before anything is allocated.
import { inputError } from './errors.js';

// 8192 x 8192 pixels, 256 MiB decoded.
export const DEFAULT_MAX_PIXELS = 8192 * 8192;
// The library sizes a canvas with 32-bit products, and FlipVertically
// counts a canvas's bytes in a signed 32-bit integer.
export const LIBRARY_MAX_PIXELS = 2 ** 29 - 1;
// Coordinates beyond this could make differences between layer and canvas
// coordinates overflow 32 bits.
export const MAX_COORDINATE = 2 ** 30;
// stack.xml is read whole; nothing sensible is larger.
export const MAX_TEXT_BYTES = 16 * 2 ** 20;
export const MAX_NESTING = 64;
export const MAX_LAYERS = 100000;

export function limitsOf({ maxPixels = DEFAULT_MAX_PIXELS } = {}) {
  if (!Number.isSafeInteger(maxPixels) || maxPixels < 1) throw new RangeError(`maxPixels ${maxPixels} is not a whole number of pixels above 0`);
  return {
    maxPixels,
    // Decoded layers and canvases held at once.
    pixelsInFlight: maxPixels * 4,
    // The largest compressed picture of an allowed size (raw RGBA16 with
    // filter bytes, plus room for chunks).
    maxFileBytes: maxPixels * 8 + 2 ** 20,
    // The largest Photoshop document: its layers' raw channels at the limit.
    maxPsdFileBytes: maxPixels * 16 + 64 * 2 ** 20,
  };
}

// Refuses a picture of w x h pixels that may not be held, naming it by
// `where`: an empty one, one beyond the library's 32-bit canvas, or one
// above limits.maxPixels.
export function checkPictureSize(where, w, h, limits) {
  const size = `${w}x${h}`;
  if (w < 1 || h < 1) inputError(where, `empty picture (${size})`);
  if (w > MAX_COORDINATE || h > MAX_COORDINATE || w * h > LIBRARY_MAX_PIXELS)
    inputError(where, `a canvas of ${size} pixels does not fit the library's 32-bit limits (at most ${LIBRARY_MAX_PIXELS} pixels)`);
  if (w * h > limits.maxPixels) inputError(where, `${size} is ${w * h} pixels, above the limit of ${limits.maxPixels} (raise it with maxPixels)`);
}
