// The job table: a virtualised list of fixed-height rows, keyed by job id and placed by
// offset, so that thousands of jobs cost only the rows in view.
import { Component } from 'preact';
import { useLayoutEffect, useRef, useState, useEffect } from 'preact/hooks';
import * as C from '../commands.js';
import * as T from '../texts.js';
import { fileName, formatDuration, formatSize, rejectionText } from '../logic/format.js';
import {
  barWidth, compressSizeText, extraNumber, isActive, jobName, nameTooltip, pathLine, rowActions,
  showInTarget, sizeChangeText, statusDetails, STATUS_ICONS, textPages,
} from '../logic/jobs.js';
import { clickSelection, headerCheck, pressHeaderCheck } from '../logic/queue.js';
import { gridMinWidth, gridTemplate, NUMERIC_COLUMNS } from '../logic/tools.js';
import { Icon } from './Icon.jsx';

export const ROW_HEIGHT = 62;
export const OVERSCAN = 12;

const SIMPLE_HEADERS = {
  pages: T.COLUMN_HEADERS.pages, sizeChange: T.COLUMN_HEADERS.size, size: T.COLUMN_HEADERS.size,
  files: T.COLUMN_HEADERS.files, mergePages: T.COLUMN_HEADERS.pages, parts: T.COLUMN_HEADERS.parts,
  compressSize: T.COLUMN_HEADERS.size, textPages: T.COLUMN_HEADERS.textPages,
  redacted: T.COLUMN_HEADERS.redacted,
};

function Change({ change }) {
  if (!change) return null;
  return <span class={'cell-sub ' + (change.good ? 'good' : 'faint')}>{change.text}</span>;
}

function cell(column, job) {
  switch (column) {
    case 'pages':
      return job.pages ?? '—';
    case 'size':
      return formatSize(job.sizeBytes);
    case 'sizeChange':
      return <>{formatSize(job.sizeBytes)}<Change change={sizeChangeText(job, true)} /></>;
    case 'compressSize': {
      const s = compressSizeText(job);
      return <>{s.main}<Change change={s.change} /></>;
    }
    case 'files':
      return Array.isArray(job.inputs) ? job.inputs.length : 0;
    case 'mergePages':
      return extraNumber(job, 'pageCount') ?? '—';
    case 'parts':
      return extraNumber(job, 'partCount') ?? '—';
    case 'textPages': {
      const t = textPages(job);
      return <span class={t.warn ? 'warn-text' : undefined} title={t.title || undefined}>{t.text}</span>;
    }
    default:
      return '—';
  }
}

const ACTION_BUTTONS = {
  open: { icon: 'open', label: T.OPEN },
  reveal: { icon: 'reveal', label: T.showIn(T.FILE_BROWSER) },
  retry: { icon: 'retry', label: T.RETRY },
  log: { icon: 'log', label: T.LOG },
  cancel: { icon: 'x', label: T.CANCEL },
  remove: { icon: 'trash', label: T.REMOVE_FROM_LIST },
};

const ACTION_ORDER = ['open', 'reveal', 'retry', 'log', 'cancel', 'remove'];
const DETAIL_SLOTS = ['stage', 'duration', 'try', 'warnings'];

class JobRow extends Component {
  shouldComponentUpdate(next) {
    const p = this.props;
    return next.job !== p.job || next.selected !== p.selected || next.top !== p.top ||
      next.queuePaused !== p.queuePaused || next.columns !== p.columns;
  }

  render({ job, selected, top, queuePaused, columns, grid, handlers }) {
    const active = isActive(job);
    const name = jobName(job);
    const path = pathLine(job);
    const details = statusDetails(job, formatDuration);
    const send = handlers.rowAction ? handlers.rowAction(job) : null;
    const actions = rowActions(job);
    const paused = job.status === 'paused' || queuePaused;
    return (
      <div class={'row' + (selected ? ' selected' : '') + (job.status === 'failed' ? ' failed' : '')}
        role="row" aria-selected={selected ? 'true' : 'false'} data-job-id={job.id}
        style={{ transform: `translateY(${top}px)`, gridTemplateColumns: grid }}
        onClick={(e) => handlers.click(job.id, e.shiftKey)}
        onDblClick={() => handlers.open(job)}>
        <div class="cell cell-check" role="gridcell">
          <input type="checkbox" class="row-check" checked={selected} tabIndex={-1}
            aria-label={T.selectRow(name)} onClick={(e) => e.preventDefault()} />
        </div>
        <div class="cell cell-file" role="gridcell">
          <span class="file-name" title={nameTooltip(job)}>{name}</span>
          <span class="file-path" title={path.title}><bdi>{path.text}</bdi></span>
        </div>
        {columns.map((c) => (
          <div key={c} class={'cell' + (NUMERIC_COLUMNS.has(c) ? ' numeric' : '')} role="gridcell"
            data-column={c}>
            {cell(c, job)}
          </div>
        ))}
        <div class="cell cell-status" role="gridcell">
          <div class="status-line">
            <span class="chip" data-status={job.status}>
              <Icon name={STATUS_ICONS[job.status]} size={12} />{T.STATUS_LABELS[job.status]}
            </span>
            {/* Fixed places, so that a change of status changes text, not the tree. */}
            {DETAIL_SLOTS.map((slot) => {
              const d = details.find((x) => x.slot === slot);
              return (
                <span key={slot} class={'status-detail' + (d && d.warn ? ' warn-text' : '')}
                  title={(d && d.title) || undefined} hidden={!d}>{d ? d.text : ''}</span>
              );
            })}
          </div>
          <div class={'row-bar' + (paused ? ' paused' : '')} role="progressbar" aria-valuemin="0"
            aria-valuemax="100" aria-valuenow={Math.round((job.progress || 0) * 100)} aria-label={name}
            hidden={!active}>
            <div class="row-bar-fill" style={{ width: `${active ? barWidth(job.progress) : 0}%` }} />
          </div>
          <div class={'status-message ' + (job.status === 'failed' ? 'error-text'
            : job.status === 'skipped' ? 'warn-text' : 'muted')} title={job.message || undefined}
            hidden={active || !job.message}>{active ? '' : job.message || ''}</div>
        </div>
        <div class="cell cell-actions" role="gridcell" onClick={(e) => e.stopPropagation()}
          onDblClick={(e) => e.stopPropagation()}>
          <button type="button" class="row-action" title={send ? send.tooltip : undefined}
            aria-label={send ? send.tooltip : undefined} data-action="send" hidden={!send}
            onClick={() => send && handlers.sendTo(send)}>
            <Icon name="swap" size={15} />
          </button>
          {ACTION_ORDER.map((a) => (
            <button key={a} type="button" class={'row-action' + (a === 'remove' ? ' danger' : '')}
              title={ACTION_BUTTONS[a].label} aria-label={ACTION_BUTTONS[a].label} data-action={a}
              hidden={!actions.includes(a)} onClick={() => handlers.action(a, job)}>
              <Icon name={ACTION_BUTTONS[a].icon} size={15} />
            </button>
          ))}
        </div>
      </div>
    );
  }
}

export function JobTable({ tool, columns, jobs, selected, anchor, visible, onSelect, queuePaused, onLog,
  onError, rowAction, onSendTo }) {
  const body = useRef(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(600);
  const kept = useRef(0);
  const grid = gridTemplate(columns);

  // Current values for the row handlers, which stay the same objects for the rows' memo.
  const live = useRef({});
  live.current = { jobs, selected, anchor, onSelect, onLog, onError, onSendTo, tool };
  const handlers = useRef(null);
  if (!handlers.current) {
    const fail = (e) => live.current.onError(rejectionText(e));
    handlers.current = {
      click(id, shift) {
        const l = live.current;
        const next = clickSelection(l.selected, l.anchor, l.jobs, id, shift);
        l.onSelect(next.selected, next.anchor);
      },
      open(job) {
        if (job.output) C.openPath(job.output).catch(fail);
      },
      sendTo(send) {
        live.current.onSendTo(send.target, send.paths);
      },
      action(a, job) {
        const t = live.current.tool;
        if (a === 'open') C.openPath(job.output).catch(fail);
        else if (a === 'reveal') {
          const target = showInTarget(job);
          (target.command === 'open' ? C.openPath(target.path) : C.revealPath(target.path)).catch(fail);
        } else if (a === 'retry') C.retryJobs(t, [job.id]).catch(fail);
        else if (a === 'log') live.current.onLog(job.id);
        else if (a === 'cancel') C.cancelJobs(t, [job.id]).catch(fail);
        else if (a === 'remove') C.removeJobs(t, [job.id]).catch(fail);
      },
    };
  }
  handlers.current.rowAction = rowAction;

  useLayoutEffect(() => {
    const el = body.current;
    if (!el) return undefined;
    const measure = () => {
      if (el.clientHeight > 0) setHeight(el.clientHeight);
    };
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  // A hidden screen keeps its place in the list.
  useLayoutEffect(() => {
    const el = body.current;
    if (visible && el && el.scrollTop !== kept.current) el.scrollTop = kept.current;
  }, [visible]);

  const onScroll = (e) => {
    if (!visible) return;
    kept.current = e.currentTarget.scrollTop;
    setScrollTop(kept.current);
  };

  const head = headerCheck(selected, jobs);
  const headRef = useRef(null);
  useEffect(() => {
    if (headRef.current) headRef.current.indeterminate = head.state === 'mixed';
  });
  const headLabel = head.state === 'on' ? T.DESELECT_ALL : T.SELECT_ALL;

  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(jobs.length, Math.ceil((scrollTop + height) / ROW_HEIGHT) + OVERSCAN);
  const rows = [];
  for (let i = first; i < last; i += 1) {
    const job = jobs[i];
    rows.push(
      <JobRow key={job.id} job={job} selected={selected.has(job.id)} top={i * ROW_HEIGHT}
        queuePaused={queuePaused} columns={columns} grid={grid} handlers={handlers.current} />,
    );
  }

  return (
    <div class={'table' + (selected.size > 0 ? ' has-selection' : '')} role="grid"
      aria-rowcount={jobs.length}>
      <div class="table-inner" style={{ minWidth: `${gridMinWidth(columns)}px` }}>
      <div class="table-head" role="row" style={{ gridTemplateColumns: grid }}>
        <div class="cell cell-check" role="columnheader">
          <input ref={headRef} type="checkbox" class="head-check" checked={head.state === 'on'}
            disabled={head.disabled} aria-label={headLabel} title={headLabel}
            aria-checked={head.state === 'mixed' ? 'mixed' : head.state === 'on' ? 'true' : 'false'}
            onClick={(e) => {
              e.preventDefault();
              onSelect(pressHeaderCheck(selected, jobs));
            }} />
        </div>
        <div class="cell head-file" role="columnheader">{T.COLUMN_FILE}</div>
        {columns.map((c) => (
          <div key={c} class={'cell' + (NUMERIC_COLUMNS.has(c) ? ' numeric' : '')} role="columnheader">
            {SIMPLE_HEADERS[c]}
          </div>
        ))}
        <div class="cell head-status" role="columnheader">{T.COLUMN_STATUS}</div>
        <div class="cell" role="columnheader" />
      </div>
      <div ref={body} class="table-body" onScroll={onScroll}>
        {jobs.length === 0 ? (
          <div class="table-empty">{T.NO_MATCH}</div>
        ) : (
          <div class="table-rows" style={{ height: `${jobs.length * ROW_HEIGHT}px` }}>{rows}</div>
        )}
      </div>
      </div>
    </div>
  );
}
