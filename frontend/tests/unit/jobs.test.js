import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  addedToast, barWidth, compressSaved, compressSizeText, finishedToast, logLineKind, pathLine,
  rowActions, sendTo, showInTarget, sizeChangeText, stageText, textPages,
} from '../../src/logic/jobs.js';

const job = (over = {}) => ({ id: 1, input: '/home/ann/in/a.pdf', inputs: [], status: 'queued', stage: null,
  stageCurrent: 0, stageTotal: null, progress: 0, sizeBytes: 0, output: null, outputs: [], outputSize: null,
  extra: null, attempts: 0, ...over });

test('toast texts of a finished queue and of an add', () => {
  const cases = [
    [finishedToast({ done: 3, failed: 0, skipped: 1 }), 'Queue finished — 3 done, 1 skipped', 'ok'],
    [finishedToast({ done: 0, failed: 2, skipped: 0 }), 'Queue finished — 0 done, 2 failed', 'warn'],
    [finishedToast({ done: 1, failed: 1, skipped: 1 }), 'Queue finished — 1 done, 1 failed, 1 skipped', 'warn'],
    [addedToast({ added: 1, duplicates: 1, ignored: 1 }), 'Added 1 PDF · 1 already in list · 1 not PDFs', 'ok'],
    [addedToast({ added: 0, duplicates: 2, ignored: 0 }), 'Added 0 PDFs · 2 already in list', 'warn'],
    [addedToast({ added: 1200, duplicates: 0, ignored: 0 }), 'Added 1,200 PDFs', 'ok'],
  ];
  for (const [toast, text, tone] of cases) assert.deepEqual(toast, { text, tone });
});

test('stage texts and bar widths', () => {
  const cases = [
    [{ stage: null }, 'Starting…'],
    [{ stage: 'Page', stageCurrent: 2.5, stageTotal: 10 }, 'Page · 3/10'],
    [{ stage: 'Page', stageCurrent: 10, stageTotal: 10 }, 'Page · 10/10'],
    [{ stage: 'Page', stageCurrent: 0, stageTotal: 10 }, 'Page · 1/10'],
    [{ stage: 'Page', stageCurrent: 12, stageTotal: 10 }, 'Page · 10/10'],
    [{ stage: 'Optimizing', stageCurrent: 0, stageTotal: 1 }, 'Optimizing'],
    [{ stage: 'Reading', stageCurrent: 0, stageTotal: null }, 'Reading'],
  ];
  for (const [over, want] of cases) assert.equal(stageText(job(over)), want);
  assert.equal(barWidth(0), '2.0');
  assert.equal(barWidth(0.015), '2.0');
  assert.equal(barWidth(0.4567), '45.7');
  assert.equal(barWidth(1), '100.0');
});

test('size changes: plus for growth, green when not bigger, compress without a plus', () => {
  const done = (sizeBytes, outputSize) => job({ status: 'done', sizeBytes, outputSize });
  assert.deepEqual(sizeChangeText(done(1000000, 400000)), { text: '-60%', good: true });
  assert.deepEqual(sizeChangeText(done(1000, 1100)), { text: '+10%', good: false });
  assert.deepEqual(sizeChangeText(done(1000, 1000)), { text: '0%', good: true });
  assert.equal(sizeChangeText(done(0, 10)), null);
  assert.equal(sizeChangeText(job({ status: 'failed', sizeBytes: 10, outputSize: 5 })), null);
  assert.deepEqual(compressSizeText(done(1000000, 400000)),
    { main: '977 KB → 391 KB', change: { text: '-60%', good: true } });
  assert.deepEqual(compressSizeText(done(1000, 1100)).change, { text: '10%', good: false });
  assert.deepEqual(compressSizeText(job({ sizeBytes: 2048 })), { main: '2.0 KB', change: null });
  const saved = compressSaved([done(1000, 400), done(1000, 1200), job({ status: 'done', sizeBytes: 5 }),
    job({ status: 'failed', sizeBytes: 100, outputSize: 1 })]);
  assert.deepEqual(saved, { size: '600 B', rest: ' across 2 files' });
  assert.equal(compressSaved([job()]), null);
});

test('extract text pages', () => {
  assert.deepEqual(textPages(job({ extra: { pageCount: 5, pagesWithoutText: 0 } })), { text: '5/5', warn: false, title: null });
  assert.deepEqual(textPages(job({ extra: { pageCount: 5, pagesWithoutText: 2 } })),
    { text: '3/5 ⚠', warn: true, title: '2 pages without text — OCR them first' });
  assert.equal(textPages(job({ extra: { pageCount: 5, pagesWithoutText: 1 } })).title, '1 page without text — OCR them first');
  assert.equal(textPages(job({ pages: 4, extra: { pageCount: 5 } })).text, 4);
  assert.equal(textPages(job()).text, '—');
});

test('path lines keep the end of the path in view', () => {
  const cases = [
    [job(), '~/in', '/home/ann/in/a.pdf'],
    [job({ status: 'done', output: '/home/ann/out/a_x.pdf' }), '→ ~/out/a_x.pdf', '/home/ann/out/a_x.pdf'],
    [job({ inputs: ['/home/ann/g/1.pdf', '/home/ann/g/2.pdf'], groupDir: '/home/ann/g' }), '2 files · ~', '/home/ann/in/a.pdf'],
    [job({ inputs: ['/srv/1.pdf'], input: '/srv/1.pdf' }), '1 file · /srv', '/srv/1.pdf'],
  ];
  for (const [j, text, title] of cases) {
    assert.deepEqual(pathLine(j), { text: `\u200e${text}\u200e`, title });
  }
});

test('each job\'s buttons', () => {
  const cases = [
    [{ status: 'queued' }, ['cancel', 'remove']],
    [{ status: 'running', attempts: 1 }, ['log', 'cancel']],
    [{ status: 'paused', attempts: 0 }, ['log', 'cancel']],
    [{ status: 'done', attempts: 1, output: '/o.pdf' }, ['open', 'reveal', 'log', 'remove']],
    [{ status: 'done', attempts: 1 }, ['log', 'remove']],
    [{ status: 'failed', attempts: 2 }, ['retry', 'log', 'remove']],
    [{ status: 'skipped', attempts: 0 }, ['retry', 'remove']],
    [{ status: 'cancelled', attempts: 1 }, ['retry', 'log', 'remove']],
  ];
  for (const [over, want] of cases) assert.deepEqual(rowActions(job(over)), want, JSON.stringify(over));
});

test('send-to per tool, and where Show in goes', () => {
  const cases = [
    ['ocr', { status: 'done', output: '/o/a_ocr.PDF' }, ['compress', ['/o/a_ocr.PDF']]],
    ['ocr', { status: 'done', output: '/o/a.txt' }, null],
    ['ocr', { status: 'failed', output: null }, null],
    ['extract', { status: 'skipped', errorKind: 'no_text' }, ['ocr', ['/home/ann/in/a.pdf']]],
    ['extract', { status: 'skipped', errorKind: 'encrypted' }, null],
    ['extract', { status: 'done', extra: { pagesWithoutText: 1 } }, ['ocr', ['/home/ann/in/a.pdf']]],
    ['extract', { status: 'done', extra: { pagesWithoutText: 0 } }, null],
    ['split', { status: 'done', outputs: ['/p/1.pdf', '/p/2.pdf'] }, ['merge', ['/p/1.pdf', '/p/2.pdf']]],
    ['split', { status: 'done', outputs: ['/p/1.pdf'] }, null],
    ['compress', { status: 'done', output: '/o/a.pdf' }, null],
  ];
  for (const [tool, over, want] of cases) {
    const s = sendTo(tool, job(over));
    assert.deepEqual(s && [s.target, s.paths], want, `${tool} ${JSON.stringify(over)}`);
  }
  assert.deepEqual(showInTarget(job({ output: '/p', outputs: ['/p/1.pdf', '/p/2.pdf'] })), { command: 'open', path: '/p' });
  assert.deepEqual(showInTarget(job({ output: '/p/1.pdf', outputs: ['/p/1.pdf'] })), { command: 'reveal', path: '/p/1.pdf' });
  assert.deepEqual(showInTarget(job({ output: '/o.pdf' })), { command: 'reveal', path: '/o.pdf' });
});

test('log line colours', () => {
  const cases = [['[ERROR] x', 'error'], ['[FAILED] x', 'error'], ['[CRITICAL] x', 'error'],
    ['[WARNING] x', 'warn'], ['── attempt 1: /a.pdf', 'heading'], ['[INFO] x', 'plain'], [' [ERROR]', 'plain']];
  for (const [line, kind] of cases) assert.equal(logLineKind(line), kind, line);
});
