// The live copy of one engine's queue: a map id -> job and the list order. Events change only
// the jobs they name and never move a listed job; only a snapshot sets the order.

export const STATUSES = ['queued', 'running', 'paused', 'done', 'skipped', 'failed', 'cancelled'];

// Running sums over the list, kept up to date job by job, so that an event costs what it
// changed and not the length of the list.
function emptyTotals() {
  return { counts: { queued: 0, running: 0, paused: 0, done: 0, skipped: 0, failed: 0, cancelled: 0 },
    progressSum: 0, doneMs: 0, doneBytes: 0, remaining: 0, savedBytes: 0, savedCount: 0 };
}

function count(totals, job, sign) {
  totals.counts[job.status] = (totals.counts[job.status] || 0) + sign;
  const size = job.sizeBytes || 0;
  if (job.status === 'queued') {
    totals.remaining += sign * size;
  } else if (job.status === 'running' || job.status === 'paused') {
    const p = job.progress || 0;
    totals.progressSum += sign * p;
    totals.remaining += sign * size * (1 - p);
  } else {
    totals.progressSum += sign;
  }
  if (job.status === 'done') {
    totals.doneMs += sign * (job.activeMs || 0);
    totals.doneBytes += sign * size;
    if (typeof job.outputSize === 'number') {
      totals.savedBytes += sign * Math.max(0, size - job.outputSize);
      totals.savedCount += sign;
    }
  }
}

export function createQueue() {
  return { jobs: new Map(), order: [], meta: null, version: 0, list: [], listVersion: -1,
    totals: emptyTotals() };
}

export function applySnapshot(queue, snapshot) {
  queue.jobs = new Map();
  queue.order = [];
  queue.totals = emptyTotals();
  const jobs = snapshot && Array.isArray(snapshot.jobs) ? snapshot.jobs : [];
  for (const job of jobs) {
    const old = queue.jobs.get(job.id);
    if (!old) queue.order.push(job.id);
    else count(queue.totals, old, -1);
    queue.jobs.set(job.id, job);
    count(queue.totals, job, 1);
  }
  queue.meta = snapshot
    ? { state: snapshot.state, fatal: snapshot.fatal ?? null, settings: snapshot.settings }
    : null;
  queue.version += 1;
  return queue;
}

export function applyJobsEvent(queue, event) {
  const removed = event && Array.isArray(event.removed) ? event.removed : [];
  const upserts = event && Array.isArray(event.upserts) ? event.upserts : [];
  if (removed.length > 0) {
    const gone = new Set(removed);
    let any = false;
    for (const id of gone) {
      const old = queue.jobs.get(id);
      if (old) {
        count(queue.totals, old, -1);
        queue.jobs.delete(id);
        any = true;
      }
    }
    if (any) queue.order = queue.order.filter((id) => !gone.has(id));
  }
  for (const job of upserts) {
    const old = queue.jobs.get(job.id);
    if (!old) {
      queue.order.push(job.id);
    } else {
      count(queue.totals, old, -1);
      if (queue.replaced && queue.position && queue.position.has(job.id)) {
        queue.replaced.set(job.id, queue.position.get(job.id));
      }
    }
    queue.jobs.set(job.id, job);
    count(queue.totals, job, 1);
  }
  queue.version += 1;
  return queue;
}

/**
 * A meta event: state and fatal always; settings only while no edit of the user's is
 * waiting to be sent or answered, so that an echo never overwrites what was just typed.
 */
export function applyMeta(queue, meta, editPending) {
  const settings = editPending && queue.meta ? queue.meta.settings : meta.settings;
  queue.meta = { state: meta.state, fatal: meta.fatal ?? null, settings };
  queue.version += 1;
  return queue;
}

/** The jobs in list order, leaving out ids without a job; cached per version. */
export function jobList(queue) {
  if (queue.listVersion !== queue.version) {
    const cached = queue.list;
    // Only jobs replaced in place since the last list: swap them into a copy.
    if (queue.replaced && queue.listOrder === queue.order && queue.listLength === queue.order.length &&
        cached.length === queue.order.length) {
      const next = cached.slice();
      for (const [id, at] of queue.replaced) next[at] = queue.jobs.get(id);
      queue.list = next;
      queue.replaced = new Map();
      queue.listVersion = queue.version;
      return queue.list;
    }
    const list = [];
    for (const id of queue.order) {
      const job = queue.jobs.get(id);
      if (job) list.push(job);
    }
    queue.list = list;
    queue.listVersion = queue.version;
    queue.listOrder = queue.order;
    queue.listLength = queue.order.length;
    queue.position = new Map(list.map((j, i) => [j.id, i]));
    queue.replaced = new Map();
  }
  return queue.list;
}

export function isActive(job) {
  return job.status === 'running' || job.status === 'paused';
}

/** Counts, progress and time left, from the list and the meta settings. */
export function derive(jobs, meta) {
  const totals = emptyTotals();
  for (const job of jobs) count(totals, job, 1);
  return fromTotals(totals, jobs.length, meta);
}

/** The same values from the queue's running sums. */
export function deriveQueue(queue) {
  return fromTotals(queue.totals, jobList(queue).length, queue.meta);
}

function fromTotals(totals, total, meta) {
  const counts = { ...totals.counts };
  const { progressSum, doneMs, doneBytes } = totals;
  // Sums of fractions drift by a hair; nothing is left below a byte.
  const remaining = totals.remaining < 0.5 ? 0 : totals.remaining;
  const finished = counts.done + counts.failed + counts.skipped + counts.cancelled;
  const busy = counts.running + counts.paused;
  const pct = total === 0 ? 0 : Math.max(0, Math.min(1, progressSum / total));
  const parallel = meta && meta.settings && meta.settings.parallelFiles > 0
    ? meta.settings.parallelFiles : 1;
  let left = null;
  if (counts.done >= 2 && doneBytes > 0 && remaining > 0) {
    left = ((doneMs / doneBytes) * remaining) / parallel;
  }
  return { counts, total, finished, busy, pct, timeLeft: left,
    saved: { bytes: totals.savedBytes, count: totals.savedCount } };
}

export const FILTERS = [
  { id: 'all', statuses: null },
  { id: 'queued', statuses: ['queued'] },
  { id: 'active', statuses: ['running', 'paused'] },
  { id: 'done', statuses: ['done'] },
  { id: 'failed', statuses: ['failed'] },
  { id: 'skipped', statuses: ['skipped', 'cancelled'] },
];

const FILTER_BY_ID = new Map(FILTERS.map((f) => [f.id, f]));

export function filterCount(filterId, counts, total) {
  const f = FILTER_BY_ID.get(filterId);
  if (!f || !f.statuses) return total;
  return f.statuses.reduce((sum, s) => sum + (counts[s] || 0), 0);
}

/** The jobs shown: status filter, then the trimmed name filter on `input`, in lower case. */
export function filterJobs(jobs, filterId, nameFilter) {
  const f = FILTER_BY_ID.get(filterId);
  const statuses = f && f.statuses ? new Set(f.statuses) : null;
  const needle = String(nameFilter || '').trim().toLowerCase();
  if (!statuses && !needle) return jobs;
  return jobs.filter((job) => (!statuses || statuses.has(job.status)) &&
    (!needle || String(job.input).toLowerCase().includes(needle)));
}

/** The selection without the ids that are not listed; the same set when nothing left. */
export function pruneSelection(selected, listed) {
  if (selected.size === 0) return selected;
  const ids = new Set(listed.map((j) => j.id));
  let changed = false;
  const kept = new Set();
  for (const id of selected) {
    if (ids.has(id)) kept.add(id);
    else changed = true;
  }
  return changed ? kept : selected;
}

/**
 * A click on a row. Plain: toggles the job and makes it the anchor. With Shift and an anchor
 * that is listed: every job from the anchor to the clicked one gets the anchor's current
 * state, and the anchor stays.
 */
export function clickSelection(selected, anchor, listed, id, shift) {
  const anchorAt = anchor === null || anchor === undefined ? -1 : listed.findIndex((j) => j.id === anchor);
  if (shift && anchorAt >= 0) {
    const at = listed.findIndex((j) => j.id === id);
    if (at >= 0) {
      const on = selected.has(anchor);
      const next = new Set(selected);
      const [from, to] = anchorAt <= at ? [anchorAt, at] : [at, anchorAt];
      for (let i = from; i <= to; i += 1) {
        if (on) next.add(listed[i].id);
        else next.delete(listed[i].id);
      }
      return { selected: next, anchor };
    }
  }
  const next = new Set(selected);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return { selected: next, anchor: id };
}

/** The header checkbox: on, mixed or off over the listed jobs, and what pressing it gives. */
export function headerCheck(selected, listed) {
  if (selected.size === 0) return { state: 'off', disabled: listed.length === 0 };
  let n = 0;
  for (const job of listed) if (selected.has(job.id)) n += 1;
  const state = listed.length > 0 && n === listed.length ? 'on' : n > 0 ? 'mixed' : 'off';
  return { state, disabled: listed.length === 0 };
}

export function pressHeaderCheck(selected, listed) {
  const { state } = headerCheck(selected, listed);
  const next = new Set(selected);
  for (const job of listed) {
    if (state === 'on') next.delete(job.id);
    else next.add(job.id);
  }
  return next;
}
