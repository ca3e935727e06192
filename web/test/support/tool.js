// The native layerblend tool, which the document library must agree with:
// its picture, or its one-line refusal, for a file.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { decodePng } from '../../src/documents/index.js';

export const repo = fileURLToPath(new URL('../../..', import.meta.url));
export const toolPath = resolve(process.env.LAYERBLEND_TOOL ?? join(repo, 'build/native/tools/layerblend/layerblend'));
// Without a built tool (and none named) the comparisons are skipped; the
// web stage always builds it and names it.
export const toolMissing = !existsSync(toolPath) && process.env.LAYERBLEND_TOOL === undefined ? `no tool at ${toolPath}` : false;

const out = mkdtempSync(join(tmpdir(), 'layerblend-tool-'));
process.on('exit', () => rmSync(out, { recursive: true, force: true }));

// The tool's option names are the library's option names here.
const OPTION_NAMES = [
  ['--ignore-unsupported', 'ignoreUnsupported'],
  ['--unknown-op=normal', 'unknownOpAsNormal'],
  ['--max-pixels', 'maxPixels'],
  ['--merged', 'merged'],
];

// {picture, warnings} or {error} of `layerblend flatten file [args]`, run in
// `cwd` so that its messages name the file as `file` does.
export function toolFlatten(file, args = [], cwd = undefined) {
  const png = join(out, 'flat.png');
  const r = spawnSync(toolPath, ['flatten', file, '-o', png, '--threads', '1', ...args], { cwd, encoding: 'utf8' });
  if (r.error) throw new Error(`cannot run ${toolPath}: ${r.error.message}`);
  const lines = r.stderr
    .split('\n')
    .filter(Boolean)
    .map((l) => OPTION_NAMES.reduce((t, [a, b]) => t.replaceAll(a, b), l.replace(/^layerblend( flatten)?: /, '')));
  if (r.status !== 0) return { error: lines.join('\n'), status: r.status };
  return { picture: decodePng(readFileSync(png), 'flat.png'), warnings: lines };
}
