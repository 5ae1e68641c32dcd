// What a job row shows and offers, from the job alone.
import * as T from '../texts.js';
import { abbreviateHome, countNoun, fileName, folderOf, formatCount, formatSize } from './format.js';
import { redactedCell } from './redaction.js';

export const STATUS_ICONS = {
  queued: 'clock', running: 'ocr', paused: 'pause', done: 'check',
  skipped: 'skip', failed: 'alert', cancelled: 'x',
};

export const isActive = (job) => job.status === 'running' || job.status === 'paused';

export function stageText(job) {
  if (!job.stage) return T.STARTING;
  const total = job.stageTotal;
  if (typeof total === 'number' && total > 1) {
    const cur = job.stageCurrent || 0;
    const n = Math.min(Math.floor(cur) + (cur < total ? 1 : 0), total);
    return `${job.stage} · ${n}/${total}`;
  }
  return job.stage;
}

/** Width of the row's bar in percent, one decimal. */
export function barWidth(progress) {
  return Math.max(2, (progress || 0) * 100).toFixed(1);
}

export function jobName(job) {
  return job.name || fileName(job.input);
}

export function nameTooltip(job) {
  return job.inputs && job.inputs.length > 0 ? job.inputs.join('\n') : job.input;
}

const LRM = '\u200e';

/** The faint line under the name, wrapped in left-to-right marks, with its tooltip. */
export function pathLine(job) {
  let text;
  if (job.status === 'done' && job.output) {
    text = '→ ' + abbreviateHome(job.output);
  } else if (job.inputs && job.inputs.length > 0) {
    const n = job.inputs.length;
    text = `${n} file${n === 1 ? '' : 's'} · ` + abbreviateHome(folderOf(job.groupDir || job.input));
  } else {
    text = abbreviateHome(folderOf(job.input));
  }
  return { text: LRM + text + LRM, title: job.output || job.input };
}

/** d for a done job with an output size and an input size above 0; else null. */
export function sizeChange(job) {
  if (job.status !== 'done' || typeof job.outputSize !== 'number' || !(job.sizeBytes > 0)) return null;
  return Math.round(((job.outputSize - job.sizeBytes) / job.sizeBytes) * 100);
}

/** The second line of the size column: text and whether it is a saving. */
export function sizeChangeText(job, plus = true) {
  const d = sizeChange(job);
  if (d === null) return null;
  return { text: `${plus && d > 0 ? '+' : ''}${d}%`, good: d <= 0 };
}

export function compressSizeText(job) {
  const d = sizeChange(job);
  if (d === null) return { main: formatSize(job.sizeBytes), change: null };
  return {
    main: `${formatSize(job.sizeBytes)} → ${formatSize(job.outputSize)}`,
    change: { text: `${d}%`, good: d <= 0 },
  };
}

export function textPages(job) {
  const extra = job.extra && typeof job.extra === 'object' ? job.extra : null;
  if (extra && typeof extra.pageCount === 'number' && typeof extra.pagesWithoutText === 'number') {
    const missing = extra.pagesWithoutText;
    const text = `${extra.pageCount - missing}/${extra.pageCount}`;
    if (missing > 0) return { text: text + T.WARNING_MARK, warn: true, title: T.withoutTextTooltip(missing) };
    return { text, warn: false, title: null };
  }
  return { text: job.pages ?? '—', warn: false, title: null };
}

export const extraNumber = (job, key) =>
  job.extra && typeof job.extra === 'object' && typeof job.extra[key] === 'number' ? job.extra[key] : null;

/** The send-to action a tool's row offers, or null. */
export function sendTo(tool, job) {
  if (tool === 'ocr' && job.status === 'done' && typeof job.output === 'string' &&
      job.output.toLowerCase().endsWith('.pdf')) {
    return { tooltip: T.SEND_TO_COMPRESS, target: 'compress', paths: [job.output] };
  }
  if (tool === 'extract' && ((job.status === 'skipped' && job.errorKind === 'no_text') ||
      (job.status === 'done' && (extraNumber(job, 'pagesWithoutText') || 0) > 0))) {
    return { tooltip: T.SEND_TO_OCR, target: 'ocr', paths: [job.input] };
  }
  if (tool === 'split' && job.status === 'done' && Array.isArray(job.outputs) && job.outputs.length > 1) {
    return { tooltip: T.SEND_PARTS_TO_MERGE, target: 'merge', paths: job.outputs };
  }
  return null;
}

/** Where "Show in …" goes: a folder of parts is opened, anything else revealed. */
export function showInTarget(job) {
  const parts = Array.isArray(job.outputs) && job.outputs.length > 0 && job.output !== job.outputs[0];
  return { command: parts ? 'open' : 'reveal', path: job.output };
}

/** The row's action buttons, left to right, after the tool's own. */
export function rowActions(job) {
  const actions = [];
  const active = isActive(job);
  if (job.status === 'done' && job.output) actions.push('open', 'reveal');
  if (job.status === 'failed' || job.status === 'cancelled' || job.status === 'skipped') actions.push('retry');
  if (job.attempts > 0 || active) actions.push('log');
  if (active || job.status === 'queued') actions.push('cancel');
  if (!active) actions.push('remove');
  return actions;
}

/** The status cell's first line after the chip. */
export function statusDetails(job, formatDuration) {
  const parts = [];
  const active = isActive(job);
  if (active) parts.push({ slot: 'stage', text: stageText(job) });
  if ((job.status === 'done' || active) && job.activeMs > 0) {
    parts.push({ slot: 'duration', text: formatDuration(job.activeMs) });
  }
  if (job.attempts > 1) parts.push({ slot: 'try', text: T.tryN(job.attempts) });
  if (job.status === 'done' && job.warnings > 0) {
    parts.push({
      slot: 'warnings',
      text: `${job.warnings} warning${job.warnings === 1 ? '' : 's'}`,
      warn: true, title: T.SEE_LOG_FOR_WARNINGS,
    });
  }
  return parts;
}

/** "Saved {size} across {n} files" over the done jobs with an output size, or null. */
export function compressSaved(jobs) {
  let saved = 0;
  let n = 0;
  for (const job of jobs) {
    if (job.status === 'done' && typeof job.outputSize === 'number') {
      saved += Math.max(0, (job.sizeBytes || 0) - job.outputSize);
      n += 1;
    }
  }
  return savedText(saved, n);
}

/** The same text from the queue's running sums. */
export function savedText(saved, n) {
  if (n === 0) return null;
  return { size: formatSize(saved), rest: ` across ${formatCount(n)} file${n === 1 ? '' : 's'}` };
}

export function finishedToast({ done, failed, skipped }) {
  const parts = [`${done} done`];
  if (failed) parts.push(`${failed} failed`);
  if (skipped) parts.push(`${skipped} skipped`);
  return { text: T.QUEUE_FINISHED + parts.join(', '), tone: failed ? 'warn' : 'ok' };
}

export function addedToast({ added, duplicates, ignored }, typeName = T.FILE_TYPE_NAME) {
  const parts = [T.ADDED + countNoun(added, typeName)];
  if (duplicates) parts.push(T.alreadyInList(duplicates));
  if (ignored) parts.push(T.notOfType(ignored, typeName));
  return { text: parts.join(' · '), tone: added > 0 ? 'ok' : 'warn' };
}

/** The colour of a log line, by its start. */
export function logLineKind(line) {
  if (line.startsWith('[ERROR]') || line.startsWith('[FAILED]') || line.startsWith('[CRITICAL]')) return 'error';
  if (line.startsWith('[WARNING]')) return 'warn';
  if (line.startsWith('──')) return 'heading';
  return 'plain';
}

/** What a tool column shows for a job: its text, a second small line, and a warning. */
export function columnCell(column, job) {
  switch (column) {
    case 'pages':
      return { text: String(job.pages ?? '—') };
    case 'size':
      return { text: formatSize(job.sizeBytes) };
    case 'sizeChange':
      return { text: formatSize(job.sizeBytes), sub: sizeChangeText(job, true) };
    case 'compressSize': {
      const s = compressSizeText(job);
      return { text: s.main, sub: s.change };
    }
    case 'files':
      return { text: String(Array.isArray(job.inputs) ? job.inputs.length : 0) };
    case 'mergePages':
      return { text: String(extraNumber(job, 'pageCount') ?? '—') };
    case 'parts':
      return { text: String(extraNumber(job, 'partCount') ?? '—') };
    case 'textPages': {
      const t = textPages(job);
      return { text: String(t.text), warn: t.warn, title: t.title };
    }
    case 'redacted':
      return redactedCell(job);
    default:
      return { text: '—' };
  }
}
