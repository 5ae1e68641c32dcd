// What the page shows of redaction: the Privacy section's choices, the names area, the matter
// picker's entries, the name finder's states, the Redacted cell and the review's counts. The
// page only ever sees kinds, counts and pages; nothing here reads a hidden value, a listed term
// or the log's own (redacted) file name.
import * as T from '../texts.js';
import { countNoun, fileName, formatCount, megabytes } from './format.js';

// ---- Privacy section ------------------------------------------------------------------------

export const LEVEL_KEYS = ['names', 'account', 'card', 'govId', 'email', 'phone', 'dob', 'address'];

/** Only the extract tool offers codes; they are in use when offered and chosen. */
export const codesOffered = (tool) => tool === 'extract';
export const codesInUse = (redact, offered) => Boolean(offered && redact && redact.style === 'codes');

/** The choices of a level select, and the one it shows for a stored level. */
export function levelChoices(codes) {
  if (codes) return [{ value: 'full', label: T.LEVEL_CODE }, { value: 'keep', label: T.LEVEL_LABELS.keep }];
  return ['full', 'partial', 'keep'].map((value) => ({ value, label: T.LEVEL_LABELS[value] }));
}

/** With codes a stored "partial" shows as a code; it stays stored until another choice is made. */
export function shownLevel(stored, codes) {
  if (codes && stored === 'partial') return 'full';
  return stored === 'keep' || stored === 'partial' ? stored : 'full';
}

/** The info of the Names field. */
export function namesInfo(codes) {
  return codes ? T.NAMES_CODED_INFO : T.PARTLY_HIDDEN + T.NAMES_PARTIAL_EXAMPLE;
}

/** The info of a category field: its text, and without codes its partial example. */
export function categoryInfo(row, codes) {
  return codes ? row.info : `${row.info} ${T.PARTLY_HIDDEN}${row.example}`;
}

/** The check box's info for a tool. */
export function redactInfo(tool) {
  return (T.REDACT_EXPLANATIONS[tool] || '') + T.REDACT_INFO_TAIL;
}

/** `terms` from the names area: its lines, trimmed, empty ones left out. */
export function termsFromText(text) {
  return String(text ?? '').split(/\r\n|\r|\n/).map((line) => line.trim()).filter((line) => line !== '');
}

const sameList = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);

/**
 * What the names area shows when `terms` arrives: the area's own text while it still parses to
 * `terms`, so that blank lines and spaces being typed stay; the list itself once `terms` was
 * changed elsewhere.
 */
export function areaText(text, terms) {
  const list = Array.isArray(terms) ? terms : [];
  return sameList(termsFromText(text), list) ? text : list.join('\n');
}

// ---- Matter picker --------------------------------------------------------------------------

export const NEW_MATTER_VALUE = 'new';

/**
 * The picker's select: `list` is the loaded matters (null while loading or after a failure),
 * `matter` the chosen id. The empty entry cannot be chosen.
 */
export function matterPicker(list, loading, matter) {
  const matters = Array.isArray(list) ? list : [];
  const known = matters.some((m) => m.id === matter);
  const options = [
    { value: '', label: loading ? T.MATTERS_LOADING : T.CHOOSE_MATTER, disabled: true },
    ...matters.map((m) => ({ value: m.id, label: m.name })),
    { value: NEW_MATTER_VALUE, label: T.NEW_MATTER },
  ];
  return {
    options,
    value: known ? matter : '',
    deleted: !loading && Array.isArray(list) && Boolean(matter) && !known,
  };
}

// ---- Name finder ------------------------------------------------------------------------------

export const initialNameFinder = { status: undefined, pct: 0, error: null };

/** The name finder's shared state: the core's status, the percentage and the last failure. */
export function nameFinderReducer(state, action) {
  switch (action.type) {
    case 'status':
      return { ...state, status: action.status ?? null };
    case 'progress': {
      const total = action.total;
      const pct = total > 0 ? Math.floor((action.downloaded / total) * 100) : 0;
      return { ...state, pct: Math.max(0, Math.min(100, pct)) };
    }
    case 'download':
      return { ...state, error: null, pct: 0,
        status: state.status ? { ...state.status, downloading: true } : state.status };
    case 'remove':
      return { ...state, error: null };
    case 'failed':
      return { ...state, error: action.message === T.CANCELLED ? null : action.message };
    default:
      return state;
  }
}

/** What the control shows for the state and the tool's `findNames`; null for nothing. */
export function nameFinderView(state, findNames) {
  const status = state.status;
  if (!status) return null;
  const size = megabytes(status.sizeBytes || 0);
  if (status.installed) {
    return { kind: 'installed', error: state.error,
      remove: findNames ? null : T.deleteDownload(size) };
  }
  if (status.downloading) {
    return { kind: 'downloading', error: state.error, pct: state.pct,
      text: state.pct >= 100 ? T.CHECKING : T.downloadingPct(state.pct) };
  }
  return { kind: 'download', error: state.error, download: T.downloadSized(size) };
}

// ---- Logs of finished jobs ------------------------------------------------------------------

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const count = (v) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);

/** The job's redaction log: only a done job's, and only an object. */
export function redactionLog(job) {
  if (!job || job.status !== 'done' || !isObject(job.extra)) return null;
  const log = job.extra.redactionLog;
  return isObject(log) ? log : null;
}

const itemsOf = (log) => (Array.isArray(log.items) ? log.items.filter(isObject) : []);

export const hiddenCount = (log) => itemsOf(log).reduce((sum, item) => sum + count(item.count), 0);

/** The Redacted cell: "—" without a log, else a link with its text, tooltip and warning. */
export function redactedCell(job) {
  const log = redactionLog(job);
  if (!log) return { text: '—', link: false };
  const hidden = hiddenCount(log);
  if (hidden === 0) return { text: T.NONE_HIDDEN, link: true, warn: true, title: T.CHECK_YOURSELF };
  const unread = count(log.unreadPages) > 0;
  return {
    text: formatCount(hidden) + T.HIDDEN_SUFFIX + (unread ? T.WARNING_MARK : ''),
    link: true,
    warn: unread,
    title: unread ? T.CHECK_YOURSELF : T.WHAT_WAS_HIDDEN,
  };
}

/** The given jobs that have a log, in the given order. */
export const reviewEntries = (jobs) => jobs.filter((job) => redactionLog(job) !== null);

/** The tag as the review names it. */
export const tagName = (tag) => T.TAG_NAMES[tag] ?? String(tag ?? '');

/** The hiding styles of an item, in the order tag, mask, code, only those above 0. */
export function hidingStyles(how) {
  const map = isObject(how) ? how : {};
  return T.HOW_PHRASES.filter(([key]) => count(map[key]) > 0)
    .map(([key, phrase]) => `${formatCount(map[key])} ${phrase}`).join(', ');
}

/** Distinct pages, sorted, each run of consecutive numbers written "a-b". */
export function pagesAsRanges(pages) {
  const list = Array.from(new Set((Array.isArray(pages) ? pages : []).filter(Number.isInteger)))
    .sort((a, b) => a - b);
  const runs = [];
  for (let i = 0; i < list.length; i += 1) {
    let j = i;
    while (j + 1 < list.length && list[j + 1] === list[j] + 1) j += 1;
    runs.push(j > i ? `${list[i]}-${list[j]}` : String(list[i]));
    i = j;
  }
  return runs.join(', ');
}

const itOrThem = (n) => (n === 1 ? T.IT : T.THEM);

/** The review's title. */
export function reviewTitle(entries) {
  return entries.length === 1 ? T.redactionsIn(fileName(entries[0].input)) : T.REVIEW_REDACTIONS;
}

/** The review's opening line and its two warning banners (null when not shown). */
export function reviewSummary(entries) {
  let pages = 0;
  let items = 0;
  let nothing = 0;
  let unread = 0;
  for (const job of entries) {
    const log = redactionLog(job);
    const hidden = hiddenCount(log);
    pages += count(log.pageCount);
    items += hidden;
    unread += count(log.unreadPages);
    if (hidden === 0) nothing += 1;
  }
  return {
    body: `${countNoun(entries.length, 'file')} · ${countNoun(pages, 'page')} · ${countNoun(items, 'item')}` +
      T.REVIEW_BODY_TAIL,
    nothing: nothing > 0 ? T.nothingFoundIn(countNoun(nothing, 'file'), itOrThem(nothing)) : null,
    unread: unread > 0 ? T.unreadPagesBanner(countNoun(unread, 'page'), itOrThem(unread)) : null,
    items,
  };
}

/** The table over all entries: one row per tag, in the order each tag first appears. */
export function tagTable(entries) {
  const rows = new Map();
  for (const job of entries) {
    for (const item of itemsOf(redactionLog(job))) {
      const tag = String(item.tag ?? '');
      let row = rows.get(tag);
      if (!row) {
        row = { tag, name: tagName(tag), found: 0, files: 0 };
        rows.set(tag, row);
      }
      row.found += count(item.count);
      row.files += 1;
    }
  }
  return Array.from(rows.values());
}

/** One entry's section: its heading line, warnings and item rows. */
export function entrySection(job) {
  const log = redactionLog(job);
  const hidden = hiddenCount(log);
  const known = typeof log.pageCount === 'number' && Number.isFinite(log.pageCount);
  const unread = count(log.unreadPages);
  return {
    name: fileName(job.input),
    path: job.input,
    line: (known ? `${countNoun(log.pageCount, 'page')} · ` : '') + countNoun(hidden, 'item') + T.HIDDEN_SUFFIX,
    output: typeof job.output === 'string' && job.output ? job.output : null,
    nothing: hidden === 0,
    unread: unread > 0 ? countNoun(unread, 'page') + T.UNREAD_PAGES_TAIL : null,
    items: itemsOf(log).map((item) => ({
      name: tagName(item.tag),
      count: formatCount(count(item.count)),
      distinct: formatCount(count(item.distinct)),
      pages: pagesAsRanges(item.pages),
      how: hidingStyles(item.how),
    })),
  };
}

/** Where the save dialog starts: the first entry's output folder, with its separator. */
export function defaultLogPath(entries) {
  const output = entries.length > 0 ? entries[0].output : null;
  const folder = typeof output === 'string' && output.includes('/') ? output.slice(0, output.lastIndexOf('/') + 1) : '';
  return folder + T.REDACTION_LOG_FILE;
}

/**
 * The saved-at text: the local date and time as the locale writes it. The log's fonts cannot
 * show a narrow no-break space, which some locales put before "AM"/"PM", so it becomes a space.
 */
export function savedAtText(date, locale) {
  return date.toLocaleString(locale).replace(/\u202f/g, ' ');
}
