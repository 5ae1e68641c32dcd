import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { COMPRESS_FIELDS, PAGES_PER_FILE_FIELD, PERFORMANCE_FIELDS, fieldValue } from '../../src/logic/fields.js';
import {
  chooseFolderMode, createRangeCheck, folderChosen, languageChips, rangesLine, saveToModes, switchOcrSuffix,
  toggleLanguage,
} from '../../src/logic/panels.js';
import { sanitizeFileName, splitPreview } from '../../src/logic/split_preview.js';

const perf = Object.fromEntries(PERFORMANCE_FIELDS.map((f) => [f.key, f]));
const FIELDS = { ...perf, ...COMPRESS_FIELDS, every: PAGES_PER_FILE_FIELD };

test('number fields: rounded, then the rule for empty or 0, then the bounds', () => {
  // field: [empty, '0', '-3', '2.5', in range, above the input's range]
  const table = {
    parallelFiles: [1, 1, 1, 3, [7, 7], [100, 100]],
    jobsPerFile: [1, 1, 1, 3, [12, 12], [65, 65]],
    maxRetries: [0, 0, 0, 3, [4, 4], [11, 11]],
    stallTimeoutMin: [0, 0, 0, 3, [30, 30], [100000, 100000]],
    targetDpi: [150, 150, 36, 36, [300, 300], [1200, 600]],
    jpegQuality: [75, 75, 10, 10, [60, 60], [100, 95]],
    every: [1, 1, 1, 3, [5, 5], [250000, 250000]],
  };
  for (const [key, [empty, zero, negative, fraction, [inRange, inRangeOut], [above, aboveOut]]] of Object.entries(table)) {
    const f = FIELDS[key];
    assert.equal(fieldValue('', f), empty, `${key} empty`);
    assert.equal(fieldValue('0', f), zero, `${key} 0`);
    assert.equal(fieldValue('-3', f), negative, `${key} -3`);
    assert.equal(fieldValue('2.5', f), fraction, `${key} 2.5`);
    assert.equal(fieldValue(String(inRange), f), inRangeOut, `${key} ${inRange}`);
    assert.equal(fieldValue(String(above), f), aboveOut, `${key} ${above}`);
  }
  // What rounds to 0 counts as 0; what no 32-bit field holds is held at its limit, never refused.
  assert.equal(fieldValue('0.4', FIELDS.parallelFiles), 1);
  assert.equal(fieldValue('0.4', FIELDS.targetDpi), 150);
  assert.equal(fieldValue('99999999999', FIELDS.stallTimeoutMin), 4294967295);
  assert.equal(fieldValue('1e400', FIELDS.maxRetries), 0);
  for (const f of Object.values(FIELDS)) assert.ok(Number.isInteger(fieldValue('7.7', f)));
});

test('the page names files as the core does: the shared table', () => {
  const url = new URL('../../../src/tools/split/tests/sanitize_file_name_cases.json', import.meta.url);
  const cases = JSON.parse(readFileSync(url, 'utf8'));
  assert.ok(cases.length > 10);
  for (const c of cases) assert.equal(sanitizeFileName(c.in), c.out, c.why);
});

test('the split preview: template × mode × sample', () => {
  const base = { mode: 'every', every: 1, ranges: '', template: '{name}_{n}', folderPerFile: false };
  const report = { input: '/home/ann/Report.PDF', pages: 12 };
  const cases = [
    // [settings, sample job, range count, preview]
    [{ every: 2 }, null, null, 'invoice_01.pdf … invoice_04.pdf'],
    [{ every: 7 }, null, null, 'invoice_01.pdf'],
    [{ every: 0 }, null, null, 'invoice_01.pdf … invoice_07.pdf'],
    // The last part of "every 2 of 7" is page 7 alone.
    [{ every: 2, template: '{n}_{start}-{end}' }, null, null, '01_1-2.pdf … 04_7-7.pdf'],
    [{ every: 5, template: '{start}-{end}' }, report, null, '1-5.pdf … 11-12.pdf'],
    [{ mode: 'ranges' }, report, null, 'Report_01.pdf'],
    [{ mode: 'ranges', template: '{n}-{start}-{end}' }, report, 3, '01-1-1.pdf … 03-3-12.pdf'],
    [{ mode: 'pages' }, { input: '/x/big.pdf', pages: 150 }, null, 'big_001.pdf … big_150.pdf'],
    [{ mode: 'pages' }, { input: '/x/one.pdf', pages: 1 }, null, 'one_01.pdf'],
    [{ mode: 'bookmarks', template: '{title}' }, report, null, 'Introduction.pdf … Appendix.pdf'],
    [{ mode: 'bookmarks' }, null, null, 'invoice_01.pdf … invoice_03.pdf'],
    [{ mode: 'pages', template: '{title}' }, report, null, 'Report.pdf … Report.pdf'],
    [{ every: 4, folderPerFile: true }, report, null, 'Report/Report_01.pdf … Report_03.pdf'],
    // A stem holding a placeholder is filled by the later passes, as the core fills it.
    [{ every: 20 }, { input: '/x/{n} draft.pdf', pages: 3 }, null, '01 draft_01.pdf'],
    [{ every: 20, template: '{title}' }, { input: '/x/{start}.pdf', pages: 3 }, null, '{start}.pdf'],
    [{ every: 20 }, { input: '/x/Price $& more.pdf', pages: 2 }, null, 'Price $& more_01.pdf'],
    [{ every: 20, template: 'a/b: {name}' }, { input: '/x/con.pdf', pages: 2 }, null, 'a_b_ con.pdf'],
    [{ every: 20, template: '{name}' }, { input: '/x/con.pdf', pages: 2 }, null, 'con_.pdf'],
    [{ every: 20, template: '   ' }, report, null, 'part.pdf'],
    [{ every: 1, template: 'x{name}' }, { input: `/x/${'é'.repeat(130)}.pdf`, pages: 1 }, null, `x${'é'.repeat(119)}.pdf`],
    [{ every: 1 }, { input: '/x/scan.pdf.pdf', pages: null }, null, 'scan.pdf_01.pdf … scan.pdf_07.pdf'],
  ];
  for (const [over, job, count, want] of cases) {
    assert.equal(splitPreview({ ...base, ...over }, job, count), want, JSON.stringify([over, job, count]));
  }
});

test('OCR Save to follows redaction: exact suffixes only, and replace never comes back', () => {
  const on = { enabled: true, terms: ['Ann'] };
  const off = { enabled: false, terms: ['Ann'] };
  const cases = [
    // [previous redact, new redact, suffix, mode] → [suffix, mode]
    [off, on, '_ocr', 'replace', '_redacted', 'suffix'],
    [off, on, '_scan', 'replace', '_scan', 'suffix'],
    [off, on, '_ocr', 'folder', '_redacted', 'folder'],
    [off, on, '_OCR', 'suffix', '_OCR', 'suffix'],
    [off, on, '_ocr ', 'suffix', '_ocr ', 'suffix'],
    [on, off, '_redacted', 'suffix', '_ocr', 'suffix'],
    [on, off, '_redacted_v2', 'suffix', '_redacted_v2', 'suffix'],
    [on, off, '_ocr', 'folder', '_ocr', 'folder'],
    // Other changes of the redact object touch nothing else.
    [on, { ...on, terms: ['Bob'] }, '_ocr', 'suffix', '_ocr', 'suffix'],
    [off, { ...off, terms: [] }, '_redacted', 'replace', '_redacted', 'replace'],
    [undefined, on, '_ocr', 'replace', '_redacted', 'suffix'],
  ];
  for (const [was, now, suffix, outputMode, wantSuffix, wantMode] of cases) {
    const settings = { languages: ['eng'], suffix, outputMode, redact: now, conflict: 'skip' };
    const out = switchOcrSuffix(was, now, settings);
    assert.deepEqual(out, { ...settings, suffix: wantSuffix, outputMode: wantMode }, JSON.stringify([was, now, suffix, outputMode]));
    assert.equal(settings.suffix, suffix, 'the given object is left as it was');
  }
  // A round trip: on and off again gives "_ocr" back, but not replace.
  const start = { suffix: '_ocr', outputMode: 'replace', redact: off };
  const there = switchOcrSuffix(off, on, { ...start, redact: on });
  const back = switchOcrSuffix(on, off, { ...there, redact: off });
  assert.deepEqual([back.suffix, back.outputMode], ['_ocr', 'suffix']);
});

test('language chips: installed in order, then missing selections; a click adds or removes', () => {
  const chips = (installed, selected) => languageChips(installed, selected)
    .map((c) => `${c.name}${c.selected ? '+' : ''}${c.missing ? '!' : ''}`);
  const cases = [
    [['eng', 'deu', 'fra'], ['fra'], ['English', 'German', 'French+']],
    [['eng', 'deu'], ['eng', 'jpn', 'xyz'], ['English+', 'German', 'Japanese+!', 'xyz+!']],
    [['deu', 'eng'], ['eng', 'deu'], ['German+', 'English+']],
    [['chi_sim', 'osd'], ['chi_tra'], ['Chinese (Simplified)', 'osd', 'Chinese (Traditional)+!']],
    [[], ['eng'], ['English+!']],
    // Without runtime information nothing is known to be missing.
    [undefined, ['eng', 'ukr'], ['English+', 'Ukrainian+']],
    [['eng', 'eng'], ['eng', 'eng'], ['English+']],
    [['eng'], ['constructor'], ['English', 'constructor+!']],
  ];
  for (const [installed, selected, want] of cases) assert.deepEqual(chips(installed, selected), want, JSON.stringify(selected));

  assert.deepEqual(toggleLanguage(['eng'], 'deu'), ['eng', 'deu'], 'added at the end');
  assert.deepEqual(toggleLanguage(['fra', 'eng', 'deu'], 'eng'), ['fra', 'deu']);
  assert.equal(toggleLanguage(['eng'], 'eng'), null, 'the last one stays');
});

test('Save to: the modes a tool offers and the folder choice', () => {
  assert.deepEqual(saveToModes('ocr', { redact: { enabled: false } }), ['suffix', 'folder', 'replace']);
  assert.deepEqual(saveToModes('ocr', { redact: { enabled: true } }), ['suffix', 'folder']);
  assert.deepEqual(saveToModes('compress', {}), ['suffix', 'folder', 'replace']);
  for (const tool of ['extract', 'split', 'merge']) assert.deepEqual(saveToModes(tool, {}), ['suffix', 'folder']);

  const s = { outputMode: 'suffix', outputDir: null, suffix: '_ocr' };
  assert.deepEqual(chooseFolderMode(s), { dialog: true, settings: null });
  assert.deepEqual(chooseFolderMode({ ...s, outputDir: '' }), { dialog: true, settings: null });
  assert.deepEqual(chooseFolderMode({ ...s, outputDir: '/out' }).settings, { ...s, outputDir: '/out', outputMode: 'folder' });
  assert.equal(folderChosen(s, null), null, 'a closed dialog changes nothing');
  assert.deepEqual(folderChosen(s, '/home/ann/Out'), { ...s, outputDir: '/home/ann/Out', outputMode: 'folder' });
});

test('the range check keeps only the answer for the current text', async () => {
  const open = new Map();
  const validate = (text) => new Promise((resolve, reject) => open.set(text, { resolve, reject }));
  const seen = [];
  const check = createRangeCheck(validate, (a) => seen.push(a));
  const tick = () => new Promise((r) => setImmediate(r));
  check.check('1-3');
  check.check('1-3, 5');
  await tick();
  open.get('1-3, 5').resolve(2);
  open.get('1-3').resolve(1);
  await tick();
  assert.deepEqual(seen, [{ count: 2 }], 'the late answer for an old text is dropped');
  check.check('9-');
  check.check('9-2');
  await tick();
  open.get('9-').resolve(1);
  open.get('9-2').reject('Range 9-2 ends before it starts');
  await tick();
  assert.deepEqual(seen.at(-1), { error: 'Range 9-2 ends before it starts' });
  assert.equal(seen.length, 2, 'an early answer for an old text is dropped too');
  check.check('odd');
  check.forget();
  await tick();
  open.get('odd').resolve(1);
  await tick();
  assert.equal(seen.length, 2, 'nothing after the check was left');

  assert.deepEqual(rangesLine(null), { invalid: false, count: 0,
    text: '0 files per PDF. Also: odd, even, last. One range extracts those pages.' });
  assert.equal(rangesLine({ count: 1 }).text, '1 file per PDF. Also: odd, even, last. One range extracts those pages.');
  assert.equal(rangesLine({ count: 1200 }).text.slice(0, 11), '1,200 files');
  assert.deepEqual(rangesLine({ error: 'Enter at least one page range, e.g. 1-3, 4-' }),
    { invalid: true, text: 'Enter at least one page range, e.g. 1-3, 4-' });
});
