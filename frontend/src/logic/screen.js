// The tool screen's derived controls: which banners show, what the toolbar enables.
import { filterCount } from './queue.js';

export function startEnabled({ derived, runtime, blocking }) {
  const { counts, busy } = derived;
  return (counts.queued > 0 || busy > 0) && !blocking && Boolean(runtime) && runtime.ok === true;
}

export function toolbar({ meta, derived, runtime, blocking, adding }) {
  const state = meta ? meta.state : 'idle';
  const { counts, busy, total } = derived;
  return {
    addDisabled: adding,
    running: state === 'running',
    primaryLabel: state === 'paused' ? 'resume' : 'start',
    startDisabled: !startEnabled({ derived, runtime, blocking }),
    stopDisabled: state === 'idle' && busy === 0,
    retryFailedDisabled: counts.failed === 0,
    clearFinishedDisabled: counts.done + counts.skipped + counts.cancelled === 0,
    clearAllDisabled: total === 0 || busy === total,
  };
}

/** The banners under the header, in order, each only when its condition holds. */
export function banners({ meta, derived, runtime, check }) {
  const list = [];
  if (runtime && runtime.ok === false) list.push({ kind: 'engine' });
  const fatal = meta && meta.fatal;
  if (fatal) list.push({ kind: 'fatal', text: fatal });
  const { counts } = derived;
  if (meta && meta.state === 'paused' && !fatal && derived.busy === 0 && counts.queued > 0) {
    list.push({ kind: 'waiting', count: counts.queued });
  }
  if (check && check.blocking && counts.queued > 0) list.push({ kind: 'blocking', text: check.blocking });
  if (check && !check.blocking && check.warning && counts.queued > 0) {
    list.push({ kind: 'warning', text: check.warning });
  }
  return list;
}

export function filterCounts(filters, derived) {
  return filters.map((f) => ({ id: f.id, count: filterCount(f.id, derived.counts, derived.total) }));
}

/** What the selection bar enables, over the selected jobs. */
export function selectionActions(jobs, selected) {
  let queued = false;
  let finished = false;
  let cancellable = false;
  let removable = false;
  for (const job of jobs) {
    if (!selected.has(job.id)) continue;
    const s = job.status;
    if (s === 'queued') queued = true;
    if (s === 'done' || s === 'failed' || s === 'skipped' || s === 'cancelled') finished = true;
    if (s === 'queued' || s === 'running' || s === 'paused') cancellable = true;
    if (s !== 'running' && s !== 'paused') removable = true;
  }
  return { processNext: queued, rerun: finished, cancel: cancellable, remove: removable };
}

/** Whether a key press belongs to a field rather than to the job list. */
export function keyGoesToField(tagName, isContentEditable) {
  const tag = String(tagName || '').toUpperCase();
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || Boolean(isContentEditable);
}

/**
 * The job log's polling: given whether the job was active at the last fetch and is active
 * now, whether to fetch again. Active: every tick; the first tick after it stopped: once more.
 */
export function logPollDecision(wasActive, nowActive) {
  if (nowActive) return { fetch: true, keepPolling: true };
  if (wasActive) return { fetch: true, keepPolling: false };
  return { fetch: false, keepPolling: false };
}
