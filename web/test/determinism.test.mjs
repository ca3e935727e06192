// The native suite's determinism workload through the module and its
// JavaScript host must give the committed digests, entry for entry: the
// same bytes as every native build, from the same seeded cases.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { ENTRIES } from '../src/entries.js';
import { Digest, FORMS, runEntry } from './support/workload.js';
import { freshLibrary } from './support/module.js';

const committed = readFileSync(new URL('../../tests/determinism_digest.inc', import.meta.url), 'utf8');
const rows = [...committed.matchAll(/\{"(\w+)", 0x([0-9a-f]{16})ull, "([0-9a-f]*)"\}/g)].map(([, entry, digest, chunks]) => ({ entry, digest, chunks }));
const workload = /kWorkloadDigest = 0x([0-9a-f]{16})ull/.exec(committed)[1];

test('the committed table has a row per entry point, in table order', () => {
  assert.deepEqual(rows.map((r) => r.entry), ENTRIES.map(([, group, op]) => `${group}_${op}`));
});

test('every entry point gives the committed digests, and the workload its digest', async (t) => {
  const lb = await freshLibrary();
  const h = lb.host;
  const scratch = h.allocate(4096);
  const overall = new Digest();
  for (const [index, [hash, group, op, form]] of ENTRIES.entries()) {
    const name = `${group}_${op}`;
    const fn = lb.instance.exports[hash];
    assert.equal(typeof fn, 'function', `${name} is exported`);
    const { digest, chunks } = runEntry(FORMS[form], fn, index, h, scratch);
    overall.add64(digest.hi, digest.lo);
    const want = rows[index];
    let first = 0;
    while (first < chunks.length / 2 && chunks.slice(2 * first, 2 * first + 2) === want.chunks.slice(2 * first, 2 * first + 2)) ++first;
    assert.equal(digest.hex(), want.digest, `${name}: digest; first differing chunk ${first} of 64`);
    assert.equal(chunks, want.chunks, name);
  }
  assert.equal(overall.hex(), workload, 'workload digest');
  h.free(scratch);
  assert.equal(h.liveBlocks, 0, 'tracked blocks left');
  assert.equal(h.liveHandles, 0, 'handles left');
});
