// Formatting shared by every screen. Literal rules: sizes divide while at least 1024 and
// round only for display; counts use the locale's digit grouping.

const grouping = new Intl.NumberFormat('en-US');

// Paths are the system's own: "/" is the only separator, and a backslash is part of a name
// ("back\slash.pdf" is one file, shown whole).

/** The text after the last "/". */
export function fileName(path) {
  const text = String(path ?? '');
  return text.slice(text.lastIndexOf('/') + 1);
}

/** The text before the last "/"; empty when there is none. */
export function folderOf(path) {
  const text = String(path ?? '');
  const at = text.lastIndexOf('/');
  return at < 0 ? '' : text.slice(0, at);
}

/** A leading "/Users/{name}" or "/home/{name}" becomes "~". */
export function abbreviateHome(path) {
  const text = String(path ?? '');
  const m = /^\/(?:Users|home)\/[^/]+(?=\/|$)/.exec(text);
  return m ? '~' + text.slice(m[0].length) : text;
}

const UNITS = ['KB', 'MB', 'GB', 'TB'];

export function formatSize(bytes) {
  if (bytes === null || bytes === undefined || typeof bytes !== 'number' || Number.isNaN(bytes)) {
    return '—';
  }
  if (bytes < 1024) return `${bytes} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const shown = value < 10 ? value.toFixed(1) : String(Math.round(value));
  return `${shown} ${UNITS[unit]}`;
}

const two = (n) => String(n).padStart(2, '0');

export function formatDuration(ms) {
  const s = Math.round(ms / 1000);
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m ${two(s % 60)}s`;
  return `${Math.floor(m / 60)}h ${two(m % 60)}m`;
}

export function formatCount(n) {
  return grouping.format(n);
}

/** "1 file", "2 files", "0 files", "1,234 files". */
export function countNoun(n, noun) {
  return `${grouping.format(n)} ${noun}${n === 1 ? '' : 's'}`;
}

/** Megabytes as the OCR-engine banner writes them: decimal, whole. */
export function megabytes(bytes) {
  return `${Math.round(bytes / 1000000)} MB`;
}

/** A rejection as the page shows it: its text, unchanged. */
export function rejectionText(reason) {
  if (typeof reason === 'string') return reason;
  if (reason && typeof reason.message === 'string') return reason.message;
  return String(reason);
}
