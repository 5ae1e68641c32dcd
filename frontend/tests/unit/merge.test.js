import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  countText, createPageCounts, dropSide, editorPlacement, headerLine, mergeStartCheck, moved, outputLine,
  removed, saveDialogOptions, sortByName, UNKNOWN,
} from '../../src/logic/merge.js';

const group = (files, over = {}) => ({ id: 1, status: 'queued', inputs: files, name: null, groupDir: null,
  target: null, sizeBytes: 0, ...over });
const files = (n) => Array.from({ length: n }, (_, i) => `/home/ann/in/f${i}.pdf`);

test('the start check looks only at queued groups', () => {
  const cases = [
    [[], null],
    [[group(files(2))], null],
    [[group([])], { blocking: 'A merge has no files. Add some or remove it.' }],
    // An empty group blocks even beside one-file groups.
    [[group(files(1)), group([])], { blocking: 'A merge has no files. Add some or remove it.' }],
    [[group(files(1))], { warning: 'Only one file — nothing to merge. Add more files.' }],
    [[group(files(1)), group(files(3))], { warning: '1 merge has only one file and will just be copied.' }],
    [[group(files(1)), group(files(1))], { warning: '2 merges have only one file and will just be copied.' }],
    // A finished or running group is not looked at, so the single queued one is the only one.
    [[group(files(1)), group([], { status: 'done' }), group(files(1), { status: 'running' })],
      { warning: 'Only one file — nothing to merge. Add more files.' }],
    [[group([], { status: 'failed' }), group(files(2))], null],
    [[...Array.from({ length: 1200 }, () => group(files(1)))],
      { warning: '1,200 merges have only one file and will just be copied.' }],
  ];
  for (const [jobs, want] of cases) assert.deepEqual(mergeStartCheck(jobs), want, JSON.stringify(jobs.map((j) => [j.status, j.inputs.length])));
});

test('where the editor goes', () => {
  assert.equal(editorPlacement([]), null);
  assert.equal(editorPlacement([group(files(2))]), 'list');
  assert.equal(editorPlacement([group(files(2), { groupDir: '/home/ann/in' })]), 'side');
  assert.equal(editorPlacement([group(files(2)), group(files(2))]), 'side');
});

test('A→Z sorts file names naturally, ignoring case and accents, by name not by folder', () => {
  const cases = [
    [['/a/10.pdf', '/a/1.pdf', '/a/2.pdf'], ['/a/1.pdf', '/a/2.pdf', '/a/10.pdf']],
    [['/a/file10.pdf', '/a/file2.pdf', '/a/File1.pdf'], ['/a/File1.pdf', '/a/file2.pdf', '/a/file10.pdf']],
    [['/a/Zoe.pdf', '/a/émile.pdf', '/a/Eve.pdf'], ['/a/émile.pdf', '/a/Eve.pdf', '/a/Zoe.pdf']],
    [['/z/a.pdf', '/a/b.pdf'], ['/z/a.pdf', '/a/b.pdf']],
    // Names equal but for case or accents keep their order.
    [['/x/Résumé.pdf', '/y/resume.pdf'], ['/x/Résumé.pdf', '/y/resume.pdf']],
    [['/y/resume.pdf', '/x/Résumé.pdf'], ['/y/resume.pdf', '/x/Résumé.pdf']],
  ];
  for (const [input, want] of cases) assert.deepEqual(sortByName(input), want);
});

test('moves and removals; a move onto itself or outside the list changes nothing', () => {
  const list = ['a', 'b', 'c', 'd'];
  const cases = [
    [0, 2, ['b', 'c', 'a', 'd']],
    [3, 1, ['a', 'd', 'b', 'c']],
    [1, 0, ['b', 'a', 'c', 'd']],
    [2, 3, ['a', 'b', 'd', 'c']],
    [2, 2, null],
    [0, -1, null],
    [3, 4, null],
    [4, 0, null],
    [null, 1, null],
  ];
  for (const [from, to, want] of cases) assert.deepEqual(moved(list, from, to), want, `${from} → ${to}`);
  assert.deepEqual(list, ['a', 'b', 'c', 'd'], 'the shown list is left alone');
  assert.deepEqual(removed(list, 0), ['b', 'c', 'd']);
  assert.deepEqual(removed(['a'], 0), []);
  assert.equal(removed(list, 4), null);
  // The drop line: before the row when coming from below, after it when coming from above.
  assert.equal(dropSide(3, 1), 'before');
  assert.equal(dropSide(0, 2), 'after');
  assert.equal(dropSide(2, 2), null);
  assert.equal(dropSide(2, null), null);
});

test('the header counts pages only once every count is known', () => {
  const counts = new Map([['/a/1.pdf', 3], ['/a/2.pdf', 1200], ['/a/3.pdf', UNKNOWN]]);
  const countOf = (p) => counts.get(p);
  const cases = [
    [['/a/1.pdf', '/a/2.pdf'], 2411724, '2 files · 1,203 pages · 2.3 MB'],
    [['/a/1.pdf'], 500, '1 file · 3 pages · 500 B'],
    [['/a/1.pdf', '/a/3.pdf'], 2048, '2 files · … pages · 2.0 KB'],
    [['/a/1.pdf', '/a/4.pdf'], 2048, '2 files · … pages · 2.0 KB'],
    [[], 0, '0 files · 0 pages · 0 B'],
  ];
  for (const [paths, size, want] of cases) assert.equal(headerLine(paths, countOf, size), want);
  assert.deepEqual([countText(7), countText(1234), countText(0), countText(UNKNOWN), countText(undefined)],
    ['7', '1,234', '0', '?', '…']);
});

test('the output line and the save dialog', () => {
  const cases = [
    [{ target: '/home/ann/out/All.pdf', groupDir: '/home/ann/in', name: 'in' },
      { text: 'Saves to ~/out/All.pdf', link: true, title: '/home/ann/out/All.pdf' }, '/home/ann/out/All.pdf'],
    [{ groupDir: '/home/ann/Invoices', name: 'Invoices' },
      { text: 'Saves as Invoices.pdf next to the folder', link: false, title: '' }, 'Invoices.pdf'],
    [{ name: 'Merged' }, { text: 'Saves as Merged.pdf next to the first file', link: false, title: '' }, 'Merged.pdf'],
    [{}, { text: 'Saves as Merged.pdf next to the first file', link: false, title: '' }, 'Merged.pdf'],
  ];
  for (const [over, line, path] of cases) {
    const job = group(files(2), over);
    assert.deepEqual(outputLine(job), line);
    assert.deepEqual(saveDialogOptions(job), { defaultPath: path, filters: [{ name: 'PDF', extensions: ['pdf'] }] });
  }
});

test('page counts: one call for what is neither known nor on its way, paired by position', async () => {
  const calls = [];
  const open = [];
  const store = createPageCounts((paths) => {
    calls.push(paths);
    return new Promise((resolve, reject) => open.push({ resolve, reject }));
  });
  let redraws = 0;
  store.subscribe(() => { redraws += 1; });

  const first = store.request(['/a.pdf', '/b.pdf', '/a.pdf', '/c.pdf']);
  const second = store.request(['/b.pdf', '/d.pdf']);
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(calls, [['/a.pdf', '/b.pdf', '/c.pdf'], ['/d.pdf']]);
  assert.equal(store.get('/a.pdf'), undefined, 'not yet fetched');
  // A short answer leaves the rest unknown; a null, a fraction or a negative count is unknown.
  open[0].resolve([4, null]);
  await first;
  assert.deepEqual(['/a.pdf', '/b.pdf', '/c.pdf'].map(store.get), [4, UNKNOWN, UNKNOWN]);
  open[1].reject('page count failed: empty input');
  await second;
  assert.equal(store.get('/d.pdf'), UNKNOWN);
  assert.equal(redraws, 2);

  // Known and unknown counts are never fetched again.
  await store.request(['/a.pdf', '/b.pdf', '/d.pdf']);
  assert.equal(calls.length, 2);
  const third = store.request(['/e.pdf', '/f.pdf', '/g.pdf']);
  await new Promise((r) => setTimeout(r, 0));
  open[2].resolve([2.5, -1, 0]);
  await third;
  assert.deepEqual(['/e.pdf', '/f.pdf', '/g.pdf'].map(store.get), [UNKNOWN, UNKNOWN, 0]);

  // A fetch that throws at once is a failure like any other.
  const broken = createPageCounts(() => { throw new Error('no bridge'); });
  await broken.request(['/x.pdf']);
  assert.equal(broken.get('/x.pdf'), UNKNOWN);
});
