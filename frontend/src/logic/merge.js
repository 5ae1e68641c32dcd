// The merge screen's rules: where a group's editor goes, the start check, the order changes,
// the editor's header and output line, and the page counts every editor shares.
import * as T from '../texts.js';
import { abbreviateHome, countNoun, fileName, formatCount, formatSize } from './format.js';

/** Where the editor goes: in place of the list, in the side panel, or nowhere. */
export function editorPlacement(jobs) {
  if (jobs.length === 0) return null;
  if (jobs.length === 1 && !jobs[0].groupDir) return 'list';
  return 'side';
}

/** The page count of a file that could not be counted. */
export const UNKNOWN = 'unknown';

export const groupLocked = (job) => job.status === 'running' || job.status === 'paused';

const filesOf = (job) => (Array.isArray(job.inputs) ? job.inputs : []);

/** Over the queued groups: a blocking sentence, a warning, or null. */
export function mergeStartCheck(jobs) {
  const queued = jobs.filter((j) => j.status === 'queued');
  if (queued.some((j) => filesOf(j).length === 0)) return { blocking: T.MERGE_NO_FILES };
  const single = queued.filter((j) => filesOf(j).length === 1).length;
  if (single === 1 && queued.length === 1) return { warning: T.MERGE_ONLY_ONE };
  if (single > 0) return { warning: T.mergesCopied(single, formatCount(single)) };
  return null;
}

// Natural, case- and accent-insensitive, in the user's locale: file2 before file10.
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

/** The files sorted by file name; equal names keep their order. */
export function sortByName(paths) {
  return paths.map((p, i) => [fileName(p), i, p])
    .sort((a, b) => collator.compare(a[0], b[0]) || a[1] - b[1])
    .map((e) => e[2]);
}

export const reversed = (paths) => paths.slice().reverse();

/** The list with the file at `from` moved to `to`; null when that changes nothing. */
export function moved(paths, from, to) {
  const n = paths.length;
  if (!Number.isInteger(from) || !Number.isInteger(to)) return null;
  if (from < 0 || from >= n || to < 0 || to >= n || from === to) return null;
  const next = paths.slice();
  const [item] = next.splice(from, 1);
  next.splice(to, 0, item);
  return next;
}

/** The list without the file at `index`; null when there is none there. */
export function removed(paths, index) {
  if (!Number.isInteger(index) || index < 0 || index >= paths.length) return null;
  return paths.filter((_, i) => i !== index);
}

export function sameList(a, b) {
  if (a === b) return true;
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/**
 * Where the drop line of a drag shows on the row it is over: before it when the dragged row
 * comes from below, after it when it comes from above; nowhere over the row itself.
 */
export function dropSide(from, over) {
  if (from === null || over === null || from === undefined || over === undefined || from === over) return null;
  return from > over ? 'before' : 'after';
}

export const groupName = (job) => job.name || T.MERGED;

/** The line under the group's name: files, pages (once every count is known) and size. */
export function headerLine(paths, countOf, sizeBytes) {
  let total = 0;
  let known = true;
  for (const p of paths) {
    const c = countOf(p);
    if (typeof c === 'number') total += c;
    else known = false;
  }
  const pages = known ? T.pagesTotal(formatCount(total)) : T.PAGES_PENDING;
  return `${countNoun(paths.length, 'file')} · ${pages} · ${formatSize(sizeBytes)}`;
}

/** A row's page count: the number, "?" when unknown, "…" while not yet fetched. */
export function countText(count) {
  if (typeof count === 'number') return formatCount(count);
  return count === UNKNOWN ? T.COUNT_UNKNOWN : T.COUNT_PENDING;
}

/** Where the merged file goes, as the editor says it; `link` when it can go back to the default. */
export function outputLine(job) {
  if (job.target) {
    return { text: T.SAVES_TO + abbreviateHome(job.target), link: true, title: job.target };
  }
  if (job.groupDir) return { text: T.savesNextToFolder(groupName(job)), link: false, title: '' };
  return { text: T.SAVES_NEXT_TO_FIRST, link: false, title: '' };
}

/** What "Save as…" asks the save dialog. */
export function saveDialogOptions(job) {
  return {
    defaultPath: job.target || `${groupName(job)}.pdf`,
    filters: [{ name: T.FILE_TYPE_NAME, extensions: T.MERGE_FILTER_EXTENSIONS }],
  };
}

/**
 * Page counts for the page's lifetime, shared by every editor: path → count or UNKNOWN, and
 * the paths being fetched. `fetch(paths)` resolves with one entry per path, a count or null.
 * Counts are never fetched twice nor refreshed.
 */
export function createPageCounts(fetch) {
  const counts = new Map();
  const fetching = new Set();
  const subscribers = new Set();
  const notify = () => subscribers.forEach((fn) => fn());

  return {
    /** A count, UNKNOWN, or undefined while it has not come. */
    get: (path) => counts.get(path),
    /** Asks for every path that is neither known nor on its way, in one call. */
    request(paths) {
      const missing = [];
      for (const p of paths) {
        if (counts.has(p) || fetching.has(p)) continue;
        fetching.add(p);
        missing.push(p);
      }
      if (missing.length === 0) return Promise.resolve();
      const store = (answer) => {
        const list = Array.isArray(answer) ? answer : [];
        missing.forEach((p, i) => {
          const c = list[i];
          counts.set(p, Number.isInteger(c) && c >= 0 ? c : UNKNOWN);
        });
      };
      return Promise.resolve().then(() => fetch(missing)).then(store, () => store([])).then(() => {
        missing.forEach((p) => fetching.delete(p));
        notify();
      });
    },
    subscribe(fn) {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
  };
}
