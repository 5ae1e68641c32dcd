import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  applyJobsEvent, applyMeta, applySnapshot, clickSelection, createQueue, derive, deriveQueue, filterJobs,
  headerCheck, jobList, pressHeaderCheck, pruneSelection,
} from '../../src/logic/queue.js';

const job = (id, over = {}) => ({ id, input: `/d/f${id}.pdf`, status: 'queued', progress: 0, sizeBytes: 100,
  activeMs: 0, ...over });
const ids = (q) => jobList(q).map((j) => j.id);

test('events keep the order; removals go first; unknown ids are appended; only a snapshot reorders', () => {
  const q = createQueue();
  applySnapshot(q, { state: 'idle', fatal: null, settings: {}, jobs: [job(1), job(2), job(3)] });
  const steps = [
    [{ upserts: [job(2, { status: 'running' })], removed: [] }, [1, 2, 3]],
    [{ upserts: [job(5), job(4)], removed: [] }, [1, 2, 3, 5, 4]],
    [{ upserts: [job(1, { status: 'done' })], removed: [1] }, [2, 3, 5, 4, 1]],
    [{ upserts: [], removed: [3, 99] }, [2, 5, 4, 1]],
    [{ upserts: [job(4, { status: 'done' }), job(2, { status: 'done' })], removed: [] }, [2, 5, 4, 1]],
  ];
  for (const [event, order] of steps) {
    applyJobsEvent(q, event);
    assert.deepEqual(ids(q), order, JSON.stringify(event));
  }
  assert.equal(q.jobs.get(2).status, 'done');
  applySnapshot(q, { state: 'running', fatal: null, settings: {}, jobs: [job(4), job(2)] });
  assert.deepEqual(ids(q), [4, 2]);
  assert.equal(q.meta.state, 'running');
});

test('a meta event keeps an edit that is waiting to be sent', () => {
  const q = createQueue();
  applySnapshot(q, { state: 'idle', fatal: null, settings: { parallelFiles: 2 }, jobs: [] });
  q.meta.settings = { parallelFiles: 7 };
  applyMeta(q, { state: 'running', fatal: 'x', settings: { parallelFiles: 2 } }, true);
  assert.deepEqual(q.meta, { state: 'running', fatal: 'x', settings: { parallelFiles: 7 } });
  applyMeta(q, { state: 'paused', fatal: null, settings: { parallelFiles: 64 } }, false);
  assert.deepEqual(q.meta, { state: 'paused', fatal: null, settings: { parallelFiles: 64 } });
});

test('derived counts, progress and the time left with each precondition', () => {
  const done = (id, size, ms) => job(id, { status: 'done', sizeBytes: size, activeMs: ms, progress: 1 });
  const meta = { settings: { parallelFiles: 2 } };
  const jobs = [done(1, 100, 1000), done(2, 300, 3000), job(3, { status: 'running', progress: 0.5, sizeBytes: 200 }),
    job(4, { sizeBytes: 400 }), job(5, { status: 'failed' }), job(6, { status: 'paused', progress: 0.25, sizeBytes: 0 })];
  const d = derive(jobs, meta);
  assert.deepEqual(d.counts, { queued: 1, running: 1, paused: 1, done: 2, skipped: 0, failed: 1, cancelled: 0 });
  assert.equal(d.total, 6);
  assert.equal(d.finished, 3);
  assert.equal(d.busy, 2);
  assert.equal(d.pct, (1 + 1 + 0.5 + 0 + 1 + 0.25) / 6);
  // 10 ms a byte, 500 bytes left (400 queued + half of 200), two at once.
  assert.equal(d.timeLeft, 2500);
  assert.equal(derive(jobs, null).timeLeft, 5000, 'one file at once without meta');
  const cases = [
    ['one done', [done(1, 100, 1000), job(2)]],
    ['done sizes 0', [done(1, 0, 1000), done(2, 0, 1000), job(3)]],
    ['nothing left', [done(1, 100, 1000), done(2, 100, 1000), job(3, { status: 'failed' })]],
  ];
  for (const [what, list] of cases) assert.equal(derive(list, meta).timeLeft, null, what);
  assert.equal(derive([], meta).pct, 0);
});

test('filters by status and by name, and the selection follows the filtered list', () => {
  const jobs = [job(1, { input: '/a/Report.PDF' }), job(2, { status: 'running' }), job(3, { status: 'paused' }),
    job(4, { status: 'cancelled', input: '/a/report-2.pdf' }), job(5, { status: 'skipped' })];
  const shown = (f, name) => filterJobs(jobs, f, name).map((j) => j.id);
  assert.deepEqual(shown('all', ''), [1, 2, 3, 4, 5]);
  assert.deepEqual(shown('active', ''), [2, 3]);
  assert.deepEqual(shown('skipped', ''), [4, 5]);
  assert.deepEqual(shown('all', '  REPORT '), [1, 4]);
  assert.deepEqual(shown('skipped', 'report'), [4]);
  const sel = new Set([1, 2, 4]);
  assert.deepEqual([...pruneSelection(sel, filterJobs(jobs, 'all', 'report'))], [1, 4]);
  assert.equal(pruneSelection(sel, jobs), sel, 'unchanged when nothing left');
});

test('Shift gives the range the anchor\'s current state, both ways; the anchor stays', () => {
  const list = [1, 2, 3, 4, 5, 6].map((id) => job(id));
  let s = clickSelection(new Set(), null, list, 2, false);
  assert.deepEqual([...s.selected], [2]);
  assert.equal(s.anchor, 2);
  s = clickSelection(s.selected, s.anchor, list, 5, true);
  assert.deepEqual([...s.selected].sort(), [2, 3, 4, 5]);
  assert.equal(s.anchor, 2);
  // Upwards from the same anchor; 5 stays, as it is outside the new range.
  s = clickSelection(s.selected, s.anchor, list, 1, true);
  assert.deepEqual([...s.selected].sort(), [1, 2, 3, 4, 5]);
  // An anchor that is now off deselects the range.
  s = clickSelection(s.selected, 2, list, 2, false);
  s = clickSelection(s.selected, s.anchor, list, 4, true);
  assert.deepEqual([...s.selected].sort(), [1, 5]);
  // An anchor that is not listed acts as a plain click.
  s = clickSelection(new Set([9]), 9, list, 3, true);
  assert.deepEqual([...s.selected].sort(), [3, 9]);
  assert.equal(s.anchor, 3);
});

test('the header checkbox: off, mixed, on, and what pressing gives', () => {
  const list = [job(1), job(2)];
  assert.deepEqual(headerCheck(new Set(), []), { state: 'off', disabled: true });
  assert.equal(headerCheck(new Set([7]), list).state, 'off');
  assert.equal(headerCheck(new Set([1]), list).state, 'mixed');
  assert.equal(headerCheck(new Set([1, 2]), list).state, 'on');
  assert.deepEqual([...pressHeaderCheck(new Set([7, 1]), list)].sort(), [1, 2, 7]);
  assert.deepEqual([...pressHeaderCheck(new Set([7, 1, 2]), list)], [7]);
});

test('the running sums and the list follow any sequence of events exactly', () => {
  let seed = 7;
  const rnd = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const statuses = ['queued', 'running', 'paused', 'done', 'skipped', 'failed', 'cancelled'];
  const q = createQueue();
  applySnapshot(q, { state: 'running', fatal: null, settings: { parallelFiles: 3 },
    jobs: Array.from({ length: 30 }, (_, i) => job(i + 1)) });
  const shadow = new Map(jobList(q).map((j) => [j.id, j]));
  let order = jobList(q).map((j) => j.id);
  for (let step = 0; step < 300; step++) {
    const removed = rnd(5) === 0 ? [rnd(40) + 1] : [];
    const upserts = Array.from({ length: rnd(6) }, () => job(rnd(40) + 1, {
      status: statuses[rnd(7)], progress: rnd(100) / 100, sizeBytes: rnd(1000), activeMs: rnd(5000),
      outputSize: rnd(3) ? rnd(1200) : null }));
    applyJobsEvent(q, { upserts, removed });
    for (const id of removed) {
      shadow.delete(id);
      order = order.filter((x) => x !== id);
    }
    for (const j of upserts) {
      if (!shadow.has(j.id)) order.push(j.id);
      shadow.set(j.id, j);
    }
    if (step % 3 === 0) {
      const list = order.map((id) => shadow.get(id));
      assert.deepEqual(jobList(q), list);
      const want = derive(list, q.meta);
      const got = deriveQueue(q);
      assert.deepEqual(got.counts, want.counts);
      assert.deepEqual(got.saved, want.saved);
      assert.ok(Math.abs(got.pct - want.pct) < 1e-9);
      assert.equal(got.timeLeft === null, want.timeLeft === null);
      if (want.timeLeft !== null) assert.ok(Math.abs(got.timeLeft - want.timeLeft) < 1e-6 * want.timeLeft + 1e-6);
    }
  }
});
