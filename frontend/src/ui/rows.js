// The job table's rows, written straight against the DOM: one element per row, kept by job id
// and changed in place, so that an event every 150 ms over thousands of jobs costs only what
// changed in view. Everything is set as text or attributes; nothing is parsed as markup.
import * as T from '../texts.js';
import { formatDuration } from '../logic/format.js';
import {
  barWidth, columnCell, isActive, jobName, nameTooltip, pathLine, rowActions, statusDetails, STATUS_ICONS,
} from '../logic/jobs.js';
import { NUMERIC_COLUMNS } from '../logic/tools.js';

const SVG = 'http://www.w3.org/2000/svg';
export const ACTION_ORDER = ['open', 'reveal', 'retry', 'log', 'cancel', 'remove'];
const ACTIONS = {
  send: { icon: 'swap' },
  open: { icon: 'open', label: T.OPEN },
  reveal: { icon: 'reveal', label: T.showIn(T.FILE_BROWSER) },
  retry: { icon: 'retry', label: T.RETRY },
  log: { icon: 'log', label: T.LOG },
  cancel: { icon: 'x', label: T.CANCEL },
  remove: { icon: 'trash', label: T.REMOVE_FROM_LIST },
};
const DETAIL_SLOTS = ['stage', 'duration', 'try', 'warnings'];

function icon(name, size) {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('class', 'icon');
  svg.setAttribute('width', String(size));
  svg.setAttribute('height', String(size));
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  const use = document.createElementNS(SVG, 'use');
  use.setAttribute('href', `#i-${name}`);
  svg.append(use);
  return svg;
}

function el(tag, cls, parent) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (parent) parent.append(e);
  return e;
}

const setText = (node, text) => {
  if (node.textContent !== text) node.textContent = text;
};
const setAttr = (node, name, value) => {
  if (value === null || value === undefined) {
    if (node.hasAttribute(name)) node.removeAttribute(name);
  } else if (node.getAttribute(name) !== value) {
    node.setAttribute(name, value);
  }
};
const setHidden = (node, hidden) => {
  if (node.hidden !== hidden) node.hidden = hidden;
};

function build(columns) {
  const row = el('div', 'row');
  row.setAttribute('role', 'row');
  const checkCell = el('div', 'cell cell-check', row);
  checkCell.setAttribute('role', 'gridcell');
  const check = el('input', 'row-check', checkCell);
  check.type = 'checkbox';
  check.tabIndex = -1;
  const file = el('div', 'cell cell-file', row);
  file.setAttribute('role', 'gridcell');
  const name = el('span', 'file-name', file);
  // The path's own text with its marks, no isolating element: WebKit draws no ellipsis for a cut
  // made inside an isolate.
  const path = el('span', 'file-path', file);
  const cells = columns.map((c) => {
    const cell = el('div', 'cell' + (NUMERIC_COLUMNS.has(c) ? ' numeric' : ''), row);
    cell.setAttribute('role', 'gridcell');
    cell.dataset.column = c;
    const main = el('span', null, cell);
    let link = null;
    if (c === 'redacted') {
      link = el('button', 'link cell-link', cell);
      link.type = 'button';
      link.tabIndex = -1;
    }
    const sub = el('span', 'cell-sub', cell);
    return { column: c, main, link, sub };
  });
  const status = el('div', 'cell cell-status', row);
  status.setAttribute('role', 'gridcell');
  const line = el('div', 'status-line', status);
  const chip = el('span', 'chip', line);
  const chipIcon = icon('clock', 12);
  const chipText = document.createTextNode('');
  chip.append(chipIcon, chipText);
  const details = DETAIL_SLOTS.map(() => el('span', 'status-detail', line));
  const bar = el('div', 'row-bar', status);
  bar.setAttribute('role', 'progressbar');
  bar.setAttribute('aria-valuemin', '0');
  bar.setAttribute('aria-valuemax', '100');
  const fill = el('div', 'row-bar-fill', bar);
  const message = el('div', 'status-message', status);
  const actionsCell = el('div', 'cell cell-actions', row);
  actionsCell.setAttribute('role', 'gridcell');
  const buttons = {};
  for (const a of ['send', ...ACTION_ORDER]) {
    const b = el('button', 'row-action' + (a === 'remove' ? ' danger' : ''), actionsCell);
    b.type = 'button';
    b.dataset.action = a;
    if (ACTIONS[a].label) {
      b.title = ACTIONS[a].label;
      b.setAttribute('aria-label', ACTIONS[a].label);
    }
    b.append(icon(ACTIONS[a].icon, 15));
    buttons[a] = b;
  }
  return { row, check, name, path, cells, chip, chipUse: chipIcon.firstChild, chipText, details,
    bar, fill, message, buttons, job: null, selected: null, paused: null, top: null };
}

function fill(r, job, rowAction) {
  const active = isActive(job);
  const name = jobName(job);
  r.row.dataset.jobId = String(job.id);
  r.row.classList.toggle('failed', job.status === 'failed');
  setText(r.name, name);
  setAttr(r.name, 'title', nameTooltip(job));
  const path = pathLine(job);
  setText(r.path, path.text);
  setAttr(r.path, 'title', path.title);
  setAttr(r.check, 'aria-label', T.selectRow(name));
  for (const c of r.cells) {
    const v = columnCell(c.column, job);
    const target = v.link ? c.link : c.main;
    if (c.link) {
      setHidden(c.main, Boolean(v.link));
      setHidden(c.link, !v.link);
    }
    setText(target, v.text);
    target.className = (v.link ? 'link cell-link' : '') + (v.warn ? ' warn-text' : '');
    setAttr(target, 'title', v.title || null);
    setHidden(c.sub, !v.sub);
    if (v.sub) {
      setText(c.sub, v.sub.text);
      c.sub.className = 'cell-sub ' + (v.sub.good ? 'good' : 'faint');
    }
  }
  r.chip.dataset.status = job.status;
  setAttr(r.chipUse, 'href', `#i-${STATUS_ICONS[job.status]}`);
  if (r.chipText.data !== T.STATUS_LABELS[job.status]) r.chipText.data = T.STATUS_LABELS[job.status];
  const details = statusDetails(job, formatDuration);
  DETAIL_SLOTS.forEach((slot, i) => {
    const d = details.find((x) => x.slot === slot);
    const node = r.details[i];
    setHidden(node, !d);
    setText(node, d ? d.text : '');
    node.className = 'status-detail' + (d && d.warn ? ' warn-text' : '');
    setAttr(node, 'title', (d && d.title) || null);
  });
  setHidden(r.bar, !active);
  setAttr(r.bar, 'aria-valuenow', String(Math.round((job.progress || 0) * 100)));
  setAttr(r.bar, 'aria-label', name);
  r.fill.style.width = `${active ? barWidth(job.progress) : 0}%`;
  const showMessage = !active && Boolean(job.message);
  setHidden(r.message, !showMessage);
  setText(r.message, showMessage ? job.message : '');
  setAttr(r.message, 'title', showMessage ? job.message : null);
  r.message.className = 'status-message ' + (job.status === 'failed' ? 'error-text'
    : job.status === 'skipped' ? 'warn-text' : 'muted');
  const send = rowAction ? rowAction(job) : null;
  r.send = send;
  setHidden(r.buttons.send, !send);
  setAttr(r.buttons.send, 'title', send ? send.tooltip : null);
  setAttr(r.buttons.send, 'aria-label', send ? send.tooltip : null);
  const actions = rowActions(job);
  for (const a of ACTION_ORDER) setHidden(r.buttons[a], !actions.includes(a));
}

/**
 * The rows of one table inside `container`. `handlers`: click(id, shift), open(job),
 * action(name, job), sendTo(send), review(job).
 */
export function createRows(container, handlers) {
  const rows = new Map();
  let columnsKey = '';
  let rowsGrid = '';

  const rowOf = (node) => {
    const row = node && node.closest ? node.closest('.row') : null;
    return row ? rows.get(Number(row.dataset.jobId)) : undefined;
  };
  const onClick = (e) => {
    const r = rowOf(e.target);
    if (!r) return;
    const button = e.target.closest('.cell-actions button');
    if (button) {
      if (button.dataset.action === 'send') {
        if (r.send) handlers.sendTo(r.send);
      } else {
        handlers.action(button.dataset.action, r.job);
      }
      return;
    }
    if (e.target.closest('.cell-actions')) return;
    if (e.target.closest('.cell-link')) {
      handlers.review(r.job);
      return;
    }
    if (e.target.classList.contains('row-check')) e.preventDefault();
    handlers.click(r.job.id, e.shiftKey);
  };
  const onDblClick = (e) => {
    const r = rowOf(e.target);
    if (r && !e.target.closest('.cell-actions') && !e.target.closest('.cell-link')) handlers.open(r.job);
  };
  container.addEventListener('click', onClick);
  container.addEventListener('dblclick', onDblClick);

  return {
    /** Shows jobs[first..last) at their offsets; rows that left the view go. */
    update({ jobs, first, last, selected, queuePaused, columns, grid, rowHeight, rowAction }) {
      const key = columns.join(',');
      if (key !== columnsKey) {
        for (const r of rows.values()) r.row.remove();
        rows.clear();
        columnsKey = key;
      }
      if (grid !== rowsGrid) {
        for (const r of rows.values()) r.row.style.gridTemplateColumns = grid;
        rowsGrid = grid;
      }
      const keep = new Set();
      for (let i = first; i < last; i += 1) {
        const job = jobs[i];
        keep.add(job.id);
        let r = rows.get(job.id);
        if (!r) {
          r = build(columns);
          r.row.style.gridTemplateColumns = grid;
          rows.set(job.id, r);
          container.append(r.row);
        }
        if (r.job !== job || r.rowAction !== rowAction) {
          fill(r, job, rowAction);
          r.job = job;
          r.rowAction = rowAction;
        }
        const on = selected.has(job.id);
        if (r.selected !== on) {
          r.selected = on;
          r.row.classList.toggle('selected', on);
          r.row.setAttribute('aria-selected', on ? 'true' : 'false');
          r.check.checked = on;
        }
        const paused = job.status === 'paused' || queuePaused;
        if (r.paused !== paused) {
          r.paused = paused;
          r.bar.classList.toggle('paused', paused);
        }
        const top = i * rowHeight;
        if (r.top !== top) {
          r.top = top;
          r.row.style.transform = `translateY(${top}px)`;
        }
      }
      for (const [id, r] of rows) {
        if (!keep.has(id)) {
          r.row.remove();
          rows.delete(id);
        }
      }
    },
    destroy() {
      container.removeEventListener('click', onClick);
      container.removeEventListener('dblclick', onDblClick);
      for (const r of rows.values()) r.row.remove();
      rows.clear();
    },
  };
}
