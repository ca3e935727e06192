// The package as users get it: what `npm pack` puts in it, every export of
// each entry declared in its types (and the types checked by TypeScript
// against a program that uses them), and no node module reachable from
// the browser's entries.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
const pkg = JSON.parse(readFileSync(join(root, 'package.json'), 'utf8'));

test('npm pack carries the module, the API, the document library, the viewer, the types, the README and the licence', () => {
  const [pack] = JSON.parse(execFileSync('npm', ['pack', '--dry-run', '--json', '--loglevel=error'], { cwd: root, encoding: 'utf8' }));
  const files = pack.files.map((f) => f.path);
  for (const f of ['layerblend.wasm', 'src/layerblend.js', 'src/node.js', 'src/documents/index.js', 'index.d.ts', 'documents.d.ts', 'index.html', 'viewer/main.js', 'viewer/worker.js', 'README.md', 'LICENSE'])
    assert.ok(files.includes(f), `npm pack leaves out ${f}`);
  assert.ok(!files.some((f) => f.startsWith('test/') || f.startsWith('node_modules/')), 'tests stay out of the package');
});

// The names a .d.ts declares as exports.
function declared(file) {
  const text = readFileSync(join(root, file), 'utf8');
  return new Set([...text.matchAll(/^export (?:declare )?(?:class|function|const|interface|type|let|enum) (\w+)/gm)].map((m) => m[1]));
}

test('every export of each entry is declared in its types', async () => {
  const entries = [
    ['.', 'node'],
    ['.', 'default'],
    ['./documents', 'default'],
  ];
  for (const [path, condition] of entries) {
    const target = pkg.exports[path];
    const module = await import(join(root, target[condition]));
    const names = declared(target.types);
    for (const name of Object.keys(module)) assert.ok(names.has(name), `${path} (${condition}) exports ${name}, which ${target.types} does not declare`);
  }
  assert.equal(pkg.types, pkg.exports['.'].types);
});

test('the types describe the package: TypeScript checks a program that uses them, strictly', () => {
  const tsc = join(root, 'node_modules/typescript/bin/tsc');
  execFileSync(process.execPath, [tsc, '-p', join(root, 'test/types/tsconfig.json')], { cwd: root, encoding: 'utf8' });
});

// Every module a browser loads from an entry, following static and
// dynamic imports with literal specifiers.
function graph(entry, seen = new Set()) {
  if (seen.has(entry)) return seen;
  seen.add(entry);
  const text = readFileSync(entry, 'utf8');
  for (const [, specifier] of text.matchAll(/(?:import|export)\s*(?:[\w*{}\s,]+from\s*)?\(?\s*['"]([^'"]+)['"]/g)) {
    assert.ok(!specifier.startsWith('node:') && !['fs', 'path', 'url', 'zlib', 'child_process', 'os'].includes(specifier), `${entry} imports ${specifier}`);
    if (specifier.startsWith('.')) graph(resolve(dirname(entry), specifier), seen);
  }
  for (const [, specifier] of text.matchAll(/new URL\('(\.[^']+\.js)', import\.meta\.url\)/g)) graph(resolve(dirname(entry), specifier), seen);
  return seen;
}

test("no node module is reachable from the browser's entries or the viewer", () => {
  const seen = new Set();
  for (const entry of [pkg.exports['.'].default, pkg.exports['./documents'].default, 'viewer/main.js']) graph(join(root, entry), seen);
  assert.ok([...seen].some((f) => f.endsWith('viewer/worker.js')), 'the worker is followed');
  assert.ok(![...seen].some((f) => f.endsWith('src/node.js')));
});
