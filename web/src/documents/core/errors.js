// The one error of the document readers: a kind, so that a caller can tell
// problems apart, and one line that names the file (and the entry or layer
// inside it) and the problem, as the layerblend tool words it.

export const ErrorKind = Object.freeze({
  Argument: 'Argument', // the call itself is wrong (an option out of range, an unknown node)
  BadInput: 'BadInput', // the input is corrupt, hostile, unsupported or too large
  Library: 'Library', // the blend library refused or failed a call
  Cancelled: 'Cancelled', // the caller asked the work to stop
});

export class DocumentError extends Error {
  constructor(kind, message) {
    super(message);
    this.name = 'DocumentError';
    this.kind = kind;
  }
}

export function inputError(where, problem) {
  throw new DocumentError(ErrorKind.BadInput, `${where}: ${problem}`);
}

// Text from a file as messages show it: control characters (a newline would
// break the one-line message) become '?'.
export function printable(text) {
  return text.replace(/[\x00-\x1f\x7f]/g, '?');
}
