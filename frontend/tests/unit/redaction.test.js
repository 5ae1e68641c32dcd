import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  areaText, categoryInfo, defaultLogPath, entrySection, hidingStyles, initialNameFinder, levelChoices,
  matterPicker, nameFinderReducer, nameFinderView, namesInfo, pagesAsRanges, redactedCell, reviewEntries,
  reviewSummary, reviewTitle, savedAtText, shownLevel, tagName, tagTable, termsFromText,
} from '../../src/logic/redaction.js';
import { CATEGORY_ROWS } from '../../src/texts.js';

const item = (tag, count, over = {}) => ({ tag, kind: 'names', count, distinct: 1, pages: [1], how: { tag: count }, ...over });
const done = (log, over = {}) => ({ id: 1, input: '/home/ann/in/a.pdf', status: 'done', output: '/home/ann/out/a.txt',
  extra: { redactionLog: log }, ...over });

test('pages as ranges', () => {
  const cases = [
    [[1, 2, 3, 5, 7, 8], '1-3, 5, 7-8'],
    [[8, 7, 1, 3, 2, 5, 3, 1], '1-3, 5, 7-8'],
    [[4], '4'],
    [[2, 2, 2], '2'],
    [[9, 10, 11, 100], '9-11, 100'],
    [[], ''],
    [undefined, ''],
  ];
  for (const [pages, want] of cases) assert.equal(pagesAsRanges(pages), want, JSON.stringify(pages));
});

test('hiding styles and tag names', () => {
  const cases = [
    [{ code: 2, tag: 1, mask: 3 }, '1 as its type, 3 masked, 2 as a code'],
    [{ mask: 0, code: 4 }, '4 as a code'],
    [{ tag: 1200 }, '1,200 as its type'],
    [{ redact: 5 }, ''],
    [{}, ''],
    [null, ''],
  ];
  for (const [how, want] of cases) assert.equal(hidingStyles(how), want, JSON.stringify(how));
  assert.equal(tagName('REDACTED'), 'Your list of names and words');
  assert.equal(tagName('NAME'), 'Names found automatically');
  assert.equal(tagName('EMAIL'), 'EMAIL');
  assert.equal(tagName('name'), 'name');
});

test('the Redacted cell: text, tooltip and tone per log', () => {
  const cases = [
    ['no extra', { status: 'done', extra: null }, { text: '—', link: false }],
    ['not done', done({ items: [item('EMAIL', 2)] }, { status: 'failed' }), { text: '—', link: false }],
    ['log not an object', done('x'), { text: '—', link: false }],
    ['log an array', done([]), { text: '—', link: false }],
    ['nothing hidden', done({ items: [] }), { text: 'none ⚠', link: true, warn: true, title: 'Check this file yourself' }],
    ['no items key', done({ pageCount: 2 }), { text: 'none ⚠', link: true, warn: true, title: 'Check this file yourself' }],
    ['counts summed', done({ items: [item('EMAIL', 2), item('NAME', 1200)] }),
      { text: '1,202 hidden', link: true, warn: false, title: 'What was hidden' }],
    ['unread pages', done({ items: [item('EMAIL', 3)], unreadPages: 1 }),
      { text: '3 hidden ⚠', link: true, warn: true, title: 'Check this file yourself' }],
    ['unread pages null', done({ items: [item('EMAIL', 3)], unreadPages: null }),
      { text: '3 hidden', link: true, warn: false, title: 'What was hidden' }],
  ];
  for (const [what, job, want] of cases) assert.deepEqual(redactedCell(job), want, what);
});

test('the review: entries, title, summary line and banners', () => {
  const a = done({ pageCount: 3, items: [item('EMAIL', 2), item('NAME', 1)] }, { id: 1, input: '/d/a.pdf' });
  const empty = done({ pageCount: 1, items: [], unreadPages: 1 }, { id: 2, input: '/d/b.pdf' });
  const noCounts = done({ items: [] }, { id: 3, input: '/d/c.pdf' });
  const failed = { id: 4, status: 'failed', input: '/d/d.pdf', extra: null };
  const entries = reviewEntries([failed, a, empty, noCounts]);
  assert.deepEqual(entries.map((j) => j.id), [1, 2, 3]);
  assert.equal(reviewTitle([a]), 'Redactions in a.pdf');
  assert.equal(reviewTitle(entries), 'Review redactions');

  const tail = ' hidden. This shows the type, count and pages of what was hidden, never the values. It can miss things: open each file and check it.';
  const cases = [
    ['one file, items', [a], { body: '1 file · 3 pages · 3 items' + tail, nothing: null, unread: null, items: 3 }],
    ['one empty file, one unread page', [empty],
      { body: '1 file · 1 page · 0 items' + tail,
        nothing: ' Nothing was found to hide in 1 file: check it yourself.',
        unread: ' 1 page had no text that could be read: check it yourself.', items: 0 }],
    ['absent counts count as 0', [noCounts, empty],
      { body: '2 files · 1 page · 0 items' + tail,
        nothing: ' Nothing was found to hide in 2 files: check them yourself.',
        unread: ' 1 page had no text that could be read: check it yourself.', items: 0 }],
    ['several unread pages', [a, done({ items: [item('X', 1)], unreadPages: 2 })],
      { body: '2 files · 3 pages · 4 items' + tail, nothing: null,
        unread: ' 2 pages had no text that could be read: check them yourself.', items: 4 }],
  ];
  for (const [what, list, want] of cases) assert.deepEqual(reviewSummary(list), want, what);
});

test('the table per tag keeps the order of first appearance across files', () => {
  const entries = [
    done({ items: [item('EMAIL', 2), item('REDACTED', 1)] }),
    done({ items: [item('PAN', 4), item('EMAIL', 1), item('EMAIL', 3, { kind: 'other' })] }),
    done({ items: [] }),
    done({ items: [item('NAME', 5), item('PAN', 1)] }),
  ];
  assert.deepEqual(tagTable(entries), [
    { tag: 'EMAIL', name: 'EMAIL', found: 6, files: 3 },
    { tag: 'REDACTED', name: 'Your list of names and words', found: 1, files: 1 },
    { tag: 'PAN', name: 'PAN', found: 5, files: 2 },
    { tag: 'NAME', name: 'Names found automatically', found: 5, files: 1 },
  ]);
});

test('an entry\'s section shows the input\'s name, never the log\'s', () => {
  const job = done({ name: '[NAME] letter.pdf', pageCount: 12, unreadPages: 3,
    items: [item('NAME', 4, { distinct: 2, pages: [3, 1, 2, 2, 9], how: { code: 4 } })] },
  { input: '/home/ann/in/Quill letter.pdf', output: null });
  assert.deepEqual(entrySection(job), {
    name: 'Quill letter.pdf', path: '/home/ann/in/Quill letter.pdf', line: '12 pages · 4 items hidden', output: null,
    nothing: false, unread: '3 pages had no text that could be read: check them yourself.',
    items: [{ name: 'Names found automatically', count: '4', distinct: '2', pages: '1-3, 9', how: '4 as a code' }],
  });
  const bare = entrySection(done({ items: [] }));
  assert.equal(bare.line, '0 items hidden');
  assert.equal(bare.nothing, true);
  assert.equal(bare.unread, null);
  assert.equal(bare.output, '/home/ann/out/a.txt');
});

test('the log\'s default path and the saved-at text', () => {
  assert.equal(defaultLogPath([done({}, { output: '/home/ann/out/a.txt' }), done({}, { output: '/x/b.txt' })]),
    '/home/ann/out/Redaction log.pdf');
  assert.equal(defaultLogPath([done({}, { output: null }), done({}, { output: '/x/b.txt' })]), 'Redaction log.pdf');
  assert.equal(defaultLogPath([]), 'Redaction log.pdf');
  const when = savedAtText(new Date(2025, 2, 4, 15, 7, 9), 'en-US');
  assert.equal(when, '3/4/2025, 3:07:09 PM');
  assert.ok(!when.includes('\u202f'));
});

test('names area → terms, and when the area is seeded again', () => {
  const parse = [
    ['Jane Quill\nJ. Quill', ['Jane Quill', 'J. Quill']],
    ['  Jane Quill  \n\n   \nQ\r\nJ. Quill\n', ['Jane Quill', 'Q', 'J. Quill']],
    ['', []],
    ['\n \n', []],
  ];
  for (const [text, terms] of parse) assert.deepEqual(termsFromText(text), terms, JSON.stringify(text));
  const seeds = [
    ['typing a blank line keeps it', 'Jane Quill\n', ['Jane Quill'], 'Jane Quill\n'],
    ['spaces being typed stay', 'Jane Quill\n  J.', ['Jane Quill', 'J.'], 'Jane Quill\n  J.'],
    ['terms changed elsewhere', 'Jane Quill\nQ', ['Jane Quill'], 'Jane Quill'],
    ['a new list from the core', '', ['A B', 'C D'], 'A B\nC D'],
    ['absent terms', 'x', undefined, ''],
  ];
  for (const [what, text, terms, want] of seeds) assert.equal(areaText(text, terms), want, what);
});

test('level choices and infos with and without codes', () => {
  assert.deepEqual(levelChoices(false).map((c) => [c.value, c.label]),
    [['full', 'Hide fully'], ['partial', 'Hide partly'], ['keep', 'Keep']]);
  assert.deepEqual(levelChoices(true).map((c) => [c.value, c.label]), [['full', 'Replace with a code'], ['keep', 'Keep']]);
  const shown = [['partial', true, 'full'], ['partial', false, 'partial'], ['keep', true, 'keep'], ['full', true, 'full'],
    [undefined, false, 'full']];
  for (const [stored, codes, want] of shown) assert.equal(shownLevel(stored, codes), want, `${stored} ${codes}`);
  assert.equal(namesInfo(true), 'Coded as Client_A, Client_B…');
  assert.equal(namesInfo(false), 'Partly hidden: J. Q.');
  const card = CATEGORY_ROWS.find((r) => r.key === 'card');
  assert.equal(categoryInfo(card, false), 'Credit and debit cards. Partly hidden: XXXX XXXX XXXX 1111');
  assert.equal(categoryInfo(card, true), 'Credit and debit cards.');
  assert.deepEqual(CATEGORY_ROWS.map((r) => r.key), ['account', 'card', 'govId', 'phone', 'email', 'dob', 'address']);
});

test('the matter picker: loading, the list, and a deleted matter', () => {
  const list = [{ id: 'aa11', name: 'Hartwell 2025' }, { id: 'bb22', name: 'Okafor 2024' }];
  const loading = matterPicker(null, true, 'bb22');
  assert.deepEqual(loading.options.map((o) => o.label), ['Loading…', 'New matter…']);
  assert.equal(loading.options[0].disabled, true);
  assert.equal(loading.value, '');
  assert.equal(loading.deleted, false);
  const loaded = matterPicker(list, false, 'bb22');
  assert.deepEqual(loaded.options.map((o) => [o.value, o.label]),
    [['', 'Choose a matter'], ['aa11', 'Hartwell 2025'], ['bb22', 'Okafor 2024'], ['new', 'New matter…']]);
  assert.equal(loaded.value, 'bb22');
  const cases = [
    [list, false, 'cc33', { value: '', deleted: true }],
    [list, false, '', { value: '', deleted: false }],
    [[], false, 'cc33', { value: '', deleted: true }],
    [null, false, 'cc33', { value: '', deleted: false }],
    [list, true, 'cc33', { value: '', deleted: false }],
  ];
  for (const [l, load, matter, want] of cases) {
    const p = matterPicker(l, load, matter);
    assert.deepEqual({ value: p.value, deleted: p.deleted }, want, `${JSON.stringify(l)} ${load} ${matter}`);
  }
});

test('the name-finder reducer and its view', () => {
  const status = (over) => ({ installed: false, downloading: false, sizeBytes: 365452872, ...over });
  const run = (actions, from = initialNameFinder) => actions.reduce(nameFinderReducer, from);
  assert.equal(nameFinderView(initialNameFinder, false), null, 'nothing while loading');
  assert.equal(nameFinderView(run([{ type: 'status', status: null }]), false), null, 'nothing after a failure');

  const idle = run([{ type: 'status', status: status() }]);
  assert.deepEqual(nameFinderView(idle, false), { kind: 'download', error: null, download: 'Download (365 MB)' });

  const started = run([{ type: 'failed', message: 'old' }, { type: 'download' }], idle);
  assert.deepEqual(nameFinderView(started, false), { kind: 'downloading', error: null, pct: 0, text: 'Downloading… 0%' });
  const progress = [
    [1827264, 0], [182726435, 49], [182726436, 50], [365452871, 99], [365452872, 100],
  ];
  for (const [downloaded, pct] of progress) {
    const s = run([{ type: 'progress', downloaded, total: 365452872 }], started);
    assert.equal(s.pct, pct);
    assert.equal(nameFinderView(s, false).text, pct >= 100 ? 'Checking…' : `Downloading… ${pct}%`);
  }

  const cancelled = run([{ type: 'failed', message: 'Cancelled' }, { type: 'status', status: status() }], started);
  assert.deepEqual(nameFinderView(cancelled, false), { kind: 'download', error: null, download: 'Download (365 MB)' });
  const broken = run([{ type: 'failed', message: 'Download failed: timed out' }, { type: 'status', status: status() }], started);
  assert.equal(nameFinderView(broken, false).error, 'Download failed: timed out');

  const installed = run([{ type: 'status', status: status({ installed: true }) }]);
  assert.deepEqual(nameFinderView(installed, false), { kind: 'installed', error: null, remove: 'Delete the download (365 MB)' });
  assert.deepEqual(nameFinderView(installed, true), { kind: 'installed', error: null, remove: null });
  const refused = run([{ type: 'failed', message: 'Wait until no files are being processed' }], installed);
  assert.equal(nameFinderView(refused, false).error, 'Wait until no files are being processed');
  assert.equal(nameFinderView(run([{ type: 'remove' }], refused), false).error, null);
});
