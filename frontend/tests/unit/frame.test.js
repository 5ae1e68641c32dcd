import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  engineBanner, indicator, initialUpdate, popoverPlace, progressPct, startScreen, updateReducer, updateView,
} from '../../src/logic/frame.js';
import { logPollDecision, toolbar, banners } from '../../src/logic/screen.js';
import { derive } from '../../src/logic/queue.js';
import { wholeNumber } from '../../src/logic/fields.js';

test('the start screen comes from the fragment', () => {
  for (const [hash, want] of [['#restore', 'restore'], ['#split', 'split'], ['', 'ocr'], ['#Split', 'ocr'],
    ['#nope', 'ocr'], ['#restore?x', 'ocr']]) assert.equal(startScreen(hash), want, hash);
});

test('the sidebar indicator: ring, dot or nothing', () => {
  const cases = [
    [{ state: 'running', pct: 0.456, busy: 1, failed: 3 }, 'ring', 'Running · 46%'],
    [{ state: 'paused', pct: 0.5, busy: 0, failed: 2 }, 'ring', 'Paused · 50%'],
    [{ state: 'running', pct: 0, busy: 0, failed: 2 }, 'dot', '2 failed'],
    [{ state: 'idle', pct: 1, busy: 0, failed: 1 }, 'dot', '1 failed'],
    [{ state: 'idle', pct: 1, busy: 0, failed: 0 }, null, null],
  ];
  for (const [status, kind, tooltip] of cases) {
    const ind = indicator(status);
    assert.equal(ind && ind.kind, kind, JSON.stringify(status));
    assert.equal(ind && ind.tooltip, tooltip);
  }
  const ring = indicator({ state: 'running', pct: 0.25, busy: 1, failed: 0 });
  assert.ok(Math.abs(ring.dash - 0.25 * 2 * Math.PI * 6) < 1e-9);
  assert.equal(indicator({ state: 'paused', pct: 0, busy: 0, failed: 0 }).paused, true);
});

const info = (version) => ({ version, currentVersion: '0.3.2', notes: null });
const run = (actions, from = initialUpdate) => actions.reduce(updateReducer, from);
const texts = (state) => {
  const v = updateView(state);
  return v && { body: v.body, bar: v.bar, buttons: v.buttons.map((b) => b.label + (b.disabled ? ' (off)' : '')) };
};

test('the update card through its states', () => {
  const cases = [
    [[], null],
    [[{ type: 'checked', info: info('0.4.0') }], { body: 'You have 0.3.2.', bar: null, buttons: ['Update & restart', 'Later'] }],
    [[{ type: 'checked', info: info('0.4.0') }, { type: 'install' }],
      { body: 'Downloading…', bar: 0, buttons: ['Update & restart (off)'] }],
    [[{ type: 'checked', info: info('0.4.0') }, { type: 'install' }, { type: 'progress', downloaded: 50, total: null }],
      { body: 'Downloading…', bar: 0, buttons: ['Update & restart (off)'] }],
    [[{ type: 'checked', info: info('0.4.0') }, { type: 'install' }, { type: 'progress', downloaded: 333, total: 1000 }],
      { body: 'Downloading… 33%', bar: 33, buttons: ['Update & restart (off)'] }],
    [[{ type: 'checked', info: info('0.4.0') }, { type: 'install' }, { type: 'progress', downloaded: 1000, total: 1000 }],
      { body: 'Installing…', bar: 100, buttons: ['Update & restart (off)'] }],
    [[{ type: 'checked', info: info('0.4.0') }, { type: 'install' }, { type: 'failed', message: 'Install failed: bad signature' }],
      { body: 'Install failed: bad signature', bar: null, buttons: ['Restart app'] }],
    [[{ type: 'checked', info: info('0.4.0') }, { type: 'install' }, { type: 'failed', message: 'Download failed: 404' }],
      { body: 'Download failed: 404', bar: null, buttons: ['Try again', 'Later'] }],
    [[{ type: 'checked', info: info('0.4.0') }, { type: 'later' }, { type: 'checked', info: info('0.4.0') }], null],
    [[{ type: 'checked', info: info('0.4.0') }, { type: 'later' }, { type: 'checked', info: info('0.4.1') }],
      { body: 'You have 0.3.2.', bar: null, buttons: ['Update & restart', 'Later'] }],
    [[{ type: 'checked', info: info('0.4.0') }, { type: 'checked', info: null }], null],
  ];
  for (const [actions, want] of cases) assert.deepEqual(texts(run(actions)), want, JSON.stringify(actions));
  assert.equal(updateView(run([{ type: 'checked', info: info('1.0.0') }])).title, 'Version 1.0.0 is available');
});

test('the OCR-engine banner', () => {
  const st = (over) => ({ needed: true, downloading: false, sizeBytes: 412000000, url: 'https://x/e.tar.zst', error: null, ...over });
  const cases = [
    [null, 0, 'error', 'Processing engine not available.', 'No runtime.'],
    [st({ needed: false }), 0, 'error', 'Processing engine not available.', 'No runtime.'],
    [st({}), 0, 'info', 'The OCR engine (412 MB) needs downloading.', 'It’s needed once, after installing or updating.'],
    [st({ error: 'Cancelled' }), 0, 'info', 'The OCR engine (412 MB) needs downloading.', 'It’s needed once, after installing or updating.'],
    [st({ error: 'Download failed: timeout' }), 0, 'error', 'The OCR engine didn’t download.', 'Download failed: timeout'],
    [st({ downloading: true, error: 'old' }), 42, 'info', 'Downloading the OCR engine (412 MB)',
      'This happens once, after installing or updating. Your files stay on this computer.'],
  ];
  for (const [status, pct, tone, head, text] of cases) {
    const b = engineBanner(status, pct, 'No runtime.');
    assert.deepEqual([b.tone, b.head, b.text], [tone, head, text], JSON.stringify(status));
  }
  assert.equal(engineBanner(st({ error: 'x' }), 0).download, 'Try again');
  assert.equal(engineBanner(st({ error: 'Cancelled' }), 0).download, 'Download');
  assert.equal(engineBanner(st({ downloading: true }), 99).progressText, '99%');
  assert.equal(engineBanner(st({ downloading: true }), 100).progressText, 'Checking and unpacking…');
  assert.equal(progressPct(999, 1000), 99);
  assert.equal(progressPct(5, 0), 0);
});

test('the popover stays 8 px inside the window and flips above near the bottom', () => {
  const rect = (left, top) => ({ left, top, width: 16, height: 16, right: left + 16, bottom: top + 16 });
  assert.deepEqual(popoverPlace(rect(500, 100), 260, 80, 1200, 780), { left: 378, top: 124 });
  assert.deepEqual(popoverPlace(rect(1180, 100), 260, 80, 1200, 780), { left: 932, top: 124 });
  assert.deepEqual(popoverPlace(rect(2, 100), 260, 80, 1200, 780), { left: 8, top: 124 });
  assert.deepEqual(popoverPlace(rect(500, 690), 260, 80, 1200, 780), { left: 378, top: 602 });
});

test('Start, Stop and the clear buttons follow the queue and the runtime', () => {
  const j = (status) => ({ id: Math.random(), status, progress: 0, sizeBytes: 0 });
  const ok = { ok: true };
  const tb = (state, jobs, runtime = ok, blocking = null) =>
    toolbar({ meta: { state }, derived: derive(jobs, null), runtime, blocking, adding: false });
  const cases = [
    ['idle', [], ok, null, true],
    ['idle', [j('queued')], ok, null, false],
    ['idle', [j('queued')], null, null, true],
    ['idle', [j('queued')], { ok: false }, null, true],
    ['idle', [j('queued')], ok, 'A merge has no files.', true],
    ['paused', [j('paused')], ok, null, false],
    ['idle', [j('done')], ok, null, true],
  ];
  for (const [state, jobs, runtime, blocking, disabled] of cases) {
    assert.equal(tb(state, jobs, runtime, blocking).startDisabled, disabled, JSON.stringify([state, jobs, runtime, blocking]));
  }
  assert.equal(tb('paused', [j('queued')]).primaryLabel, 'resume');
  assert.equal(tb('idle', [j('queued')]).stopDisabled, true);
  assert.equal(tb('paused', [j('queued')]).stopDisabled, false);
  assert.equal(tb('idle', [j('running'), j('paused')]).clearAllDisabled, true);
  assert.equal(tb('idle', [j('running'), j('failed')]).clearAllDisabled, false);
  assert.equal(tb('idle', [j('failed')]).clearFinishedDisabled, true);
  assert.equal(tb('idle', [j('cancelled')]).clearFinishedDisabled, false);
});

test('banners in order, each on its condition', () => {
  const j = (status) => ({ id: Math.random(), status, progress: 0, sizeBytes: 0 });
  const kinds = (meta, jobs, runtime, check) =>
    banners({ meta, derived: derive(jobs, null), runtime, check }).map((b) => b.kind);
  assert.deepEqual(kinds({ state: 'paused', fatal: null }, [j('queued'), j('queued')], { ok: true }, null), ['waiting']);
  assert.deepEqual(kinds({ state: 'paused', fatal: null }, [j('queued'), j('paused')], { ok: true }, null), []);
  assert.deepEqual(kinds({ state: 'paused', fatal: 'No engine' }, [j('queued')], { ok: false }, null), ['engine', 'fatal']);
  assert.deepEqual(kinds({ state: 'idle', fatal: null }, [j('queued')], null, { blocking: 'B', warning: 'W' }), ['blocking']);
  assert.deepEqual(kinds({ state: 'idle', fatal: null }, [j('queued')], null, { blocking: null, warning: 'W' }), ['warning']);
  assert.deepEqual(kinds({ state: 'idle', fatal: null }, [j('done')], null, { blocking: 'B' }), []);
});

test('the log polls while active and once after', () => {
  assert.deepEqual(logPollDecision(true, true), { fetch: true, keepPolling: true });
  assert.deepEqual(logPollDecision(true, false), { fetch: true, keepPolling: false });
  assert.deepEqual(logPollDecision(false, false), { fetch: false, keepPolling: false });
});

test('number fields send whole numbers within their lower bound', () => {
  const files = { min: 1, whenEmptyOrZero: 1 };
  const retries = { min: 0, whenEmptyOrZero: 0 };
  const cases = [['', files, 1], ['0', files, 1], ['-3', files, 1], ['2.5', files, 3], ['7', files, 7], ['100', files, 100],
    ['abc', files, 1], ['', retries, 0], ['2.4', retries, 2], ['-1', retries, 0]];
  for (const [raw, rule, want] of cases) assert.equal(wholeNumber(raw, rule), want, raw);
});
