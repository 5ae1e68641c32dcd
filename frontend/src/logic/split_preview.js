// The split panel's name preview: the first and last part names that the core would give a
// sample file, made safe exactly as the core makes part names safe.
import { SAMPLE_FIRST_TITLE, SAMPLE_LAST_TITLE, SAMPLE_NAME, PREVIEW_GAP } from '../texts.js';
import { fileName } from './format.js';

const MAX_CHARS = 120;
const FORBIDDEN = new Set(['<', '>', ':', '"', '/', '\\', '|', '?', '*']);

// The core's white space: the Unicode White_Space property. JavaScript's own trim() differs
// (it also strips U+FEFF), so the set is spelled out.
function isWhiteSpace(cp) {
  return (cp >= 0x09 && cp <= 0x0d) || cp === 0x20 || cp === 0x85 || cp === 0xa0 || cp === 0x1680 ||
    (cp >= 0x2000 && cp <= 0x200a) || cp === 0x2028 || cp === 0x2029 || cp === 0x202f ||
    cp === 0x205f || cp === 0x3000;
}

/** The text without white space at both ends, counted in code points. */
export function trimUnicode(text) {
  const cps = Array.from(String(text));
  let start = 0;
  let end = cps.length;
  while (start < end && isWhiteSpace(cps[start].codePointAt(0))) start += 1;
  while (end > start && isWhiteSpace(cps[end - 1].codePointAt(0))) end -= 1;
  return cps.slice(start, end).join('');
}

function isControl(cp) {
  return cp <= 0x1f || (cp >= 0x7f && cp <= 0x9f);
}

function stripTrailingDotsAndSpaces(text) {
  return text.replace(/[. ]+$/, '');
}

// Device names that some systems refuse as a file name, whatever follows the first dot. The
// case-insensitive flag without "u" folds ASCII letters only, as the core compares.
const RESERVED = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;

/** A name usable as a file name; the page's copy of the core's rule for part names. */
export function sanitizeFileName(text) {
  let name = Array.from(String(text), (ch) => {
    const cp = ch.codePointAt(0);
    return isControl(cp) || FORBIDDEN.has(ch) ? '_' : ch;
  }).join('');
  name = stripTrailingDotsAndSpaces(trimUnicode(name));
  const cps = Array.from(name);
  if (cps.length > MAX_CHARS) name = stripTrailingDotsAndSpaces(cps.slice(0, MAX_CHARS).join(''));
  const dot = name.indexOf('.');
  if (RESERVED.test(dot < 0 ? name : name.slice(0, dot))) name += '_';
  if (name.startsWith('.')) name = '_' + name.slice(1);
  return name === '' ? 'part' : name;
}

/** The sample: the job's file name without a final ".pdf" (any case), and its page count. */
export function previewSample(job) {
  if (!job) return { name: SAMPLE_NAME, pages: 7 };
  const file = fileName(job.input);
  return {
    name: file.replace(/\.pdf$/i, ''),
    pages: Number.isInteger(job.pages) ? job.pages : 7,
  };
}

/** How many parts the sample gives; `rangeCount` is the check's count, null while unknown. */
export function partCount(settings, pages, rangeCount) {
  switch (settings.mode) {
    case 'every': return Math.ceil(pages / Math.max(1, settings.every));
    case 'ranges': return Number.isInteger(rangeCount) ? rangeCount : 1;
    case 'pages': return pages;
    case 'bookmarks': return 3;
    default: return 1;
  }
}

/** One part's file name, placeholders filled in the core's order, each pass on the last. */
export function partName(template, { name, n, width, start, end, title }) {
  const shownTitle = trimUnicode(title) || name;
  // Replacer functions, so that a "$" in a name is never read as a replacement pattern.
  const filled = String(template)
    .replaceAll('{name}', () => name)
    .replaceAll('{n}', () => String(n).padStart(width, '0'))
    .replaceAll('{start}', () => String(start))
    .replaceAll('{end}', () => String(end))
    .replaceAll('{title}', () => shownTitle);
  return `${sanitizeFileName(filled)}.pdf`;
}

/**
 * The preview line: the sample's folder when each file gets one, the first part's name and,
 * when there is more than one part, the last part's.
 */
export function splitPreview(settings, job, rangeCount) {
  const sample = previewSample(job);
  const u = partCount(settings, sample.pages, rangeCount);
  const every = Math.max(1, settings.every);
  const width = Math.max(2, String(u).length);
  const bookmarks = settings.mode === 'bookmarks';
  const first = partName(settings.template, {
    name: sample.name, n: 1, width, start: 1,
    end: settings.mode === 'every' ? Math.min(every, sample.pages) : 1,
    title: bookmarks ? SAMPLE_FIRST_TITLE : '',
  });
  // The last part of "every" mode starts after u - 1 whole parts, not on page u.
  const lastStart = settings.mode === 'every' ? (u - 1) * every + 1 : u;
  const last = partName(settings.template, {
    name: sample.name, n: u, width, start: lastStart, end: sample.pages,
    title: bookmarks ? SAMPLE_LAST_TITLE : '',
  });
  const folder = settings.folderPerFile ? `${sample.name}/` : '';
  return u > 1 ? `${folder}${first}${PREVIEW_GAP}${last}` : `${folder}${first}`;
}
