// A small XML reader for stack.xml, with the rules of the tool's reader
// (pugixml's defaults): elements, attributes and character data are read;
// comments, processing instructions, the declaration and a DOCTYPE are
// skipped; the five named entities and numeric character references are
// replaced (an unknown entity stays as written); tabs and line ends in
// attribute values become spaces. Structure errors (an end tag that does
// not match, an element left open, an attribute without a quoted value)
// are errors at the offset where they are found.

export class XmlError extends Error {
  constructor(offset, description) {
    super(description);
    this.offset = offset;
  }
}

const ENTITIES = { lt: '<', gt: '>', amp: '&', apos: "'", quot: '"' };

function unescape(text) {
  return text.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|lt|gt|amp|apos|quot);/g, (whole, name) => {
    if (name[0] !== '#') return ENTITIES[name];
    const code = name[1] === 'x' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
    return code > 0x10ffff ? whole : String.fromCodePoint(code);
  });
}

// Text of the file: UTF-8 unless a byte-order mark says UTF-16 or the
// declaration names Latin-1.
export function xmlText(bytes) {
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder('utf-16be').decode(bytes.subarray(2));
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder('utf-16le').decode(bytes.subarray(2));
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return new TextDecoder('utf-8').decode(bytes.subarray(3));
  const head = String.fromCharCode(...bytes.subarray(0, 100));
  if (/^<\?xml[^>]*encoding\s*=\s*["'](latin1|iso[-_]?8859[-_]?1)["']/i.test(head)) return new TextDecoder('latin1').decode(bytes);
  return new TextDecoder('utf-8').decode(bytes);
}

const NAME = /[A-Za-z_:\u0080-\uffff][-\w:.\u0080-\uffff]*/y;
const SPACE = /[ \t\r\n]*/y;

// The document's elements: {name, attrs (first of each name), children,
// offset} for the first top-level element (the document element), or null
// when there is none.
export function parseXml(text) {
  let i = 0;
  const root = { name: '#document', attrs: new Map(), children: [], offset: 0 };
  const open = [root];
  const fail = (description, at = i) => {
    throw new XmlError(at, description);
  };
  const match = (re) => {
    re.lastIndex = i;
    const m = re.exec(text);
    if (m === null) return null;
    i = re.lastIndex;
    return m[0];
  };
  const skipTo = (marker, what) => {
    const end = text.indexOf(marker, i);
    if (end < 0) fail(`${what} is not closed`);
    i = end + marker.length;
  };
  while (i < text.length) {
    const lt = text.indexOf('<', i);
    if (lt < 0) break;
    i = lt;
    if (text.startsWith('<!--', i)) {
      skipTo('-->', 'a comment');
    } else if (text.startsWith('<![CDATA[', i)) {
      skipTo(']]>', 'a CDATA section');
    } else if (text.startsWith('<?', i)) {
      skipTo('?>', 'a processing instruction');
    } else if (text.startsWith('<!DOCTYPE', i)) {
      // Its internal subset may hold brackets and quoted '>'.
      let depth = 0;
      for (i += 9; i < text.length; ++i) {
        const c = text[i];
        if (c === '"' || c === "'") {
          const end = text.indexOf(c, i + 1);
          if (end < 0) fail('a DOCTYPE is not closed');
          i = end;
        } else if (c === '[') ++depth;
        else if (c === ']') --depth;
        else if (c === '>' && depth <= 0) break;
      }
      if (i >= text.length) fail('a DOCTYPE is not closed');
      ++i;
    } else if (text[i + 1] === '/') {
      const at = i;
      i += 2;
      const name = match(NAME);
      match(SPACE);
      if (name === null || text[i] !== '>') fail('an end tag is malformed', at);
      ++i;
      if (open.length === 1 || open.at(-1).name !== name) fail(`the end tag </${name}> does not match the element open here`, at);
      open.pop();
    } else {
      const at = i;
      ++i;
      const name = match(NAME);
      if (name === null) fail('an element name is missing or malformed', at);
      const node = { name, attrs: new Map(), children: [], offset: at };
      for (;;) {
        const space = match(SPACE);
        if (text[i] === '>' || text.startsWith('/>', i)) break;
        if (!space) fail(`element <${name}>: expected an attribute, '>' or '/>'`);
        const attr = match(NAME);
        if (attr === null) fail(`element <${name}>: an attribute name is malformed`);
        match(SPACE);
        if (text[i] !== '=') fail(`element <${name}>: attribute ${attr} has no value`);
        ++i;
        match(SPACE);
        const quote = text[i];
        if (quote !== '"' && quote !== "'") fail(`element <${name}>: the value of attribute ${attr} is not quoted`);
        const end = text.indexOf(quote, i + 1);
        if (end < 0) fail(`element <${name}>: the value of attribute ${attr} is not closed`);
        const value = unescape(text.slice(i + 1, end).replace(/\r\n|[\t\n\r]/g, ' '));
        if (!node.attrs.has(attr)) node.attrs.set(attr, value);
        i = end + 1;
      }
      open.at(-1).children.push(node);
      if (text[i] === '>') {
        open.push(node);
        ++i;
      } else {
        i += 2;
      }
    }
  }
  if (open.length > 1) fail(`the element <${open.at(-1).name}> is not closed`, text.length);
  return root.children[0] ?? null;
}
