// The job table: its header with the select-all checkbox, and a virtualised body of fixed-height
// rows, keyed by job id and placed by offset, drawn by rows.js straight into the DOM.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import * as C from '../commands.js';
import * as T from '../texts.js';
import { rejectionText } from '../logic/format.js';
import { showInTarget } from '../logic/jobs.js';
import { clickSelection, headerCheck, pressHeaderCheck } from '../logic/queue.js';
import { gridMinWidth, gridTemplate, NUMERIC_COLUMNS, tableFit } from '../logic/tools.js';
import { createRows } from './rows.js';

export const ROW_HEIGHT = 62;
export const OVERSCAN = 12;

const HEADERS = {
  pages: T.COLUMN_HEADERS.pages, sizeChange: T.COLUMN_HEADERS.size, size: T.COLUMN_HEADERS.size,
  files: T.COLUMN_HEADERS.files, mergePages: T.COLUMN_HEADERS.pages, parts: T.COLUMN_HEADERS.parts,
  compressSize: T.COLUMN_HEADERS.size, textPages: T.COLUMN_HEADERS.textPages,
  redacted: T.COLUMN_HEADERS.redacted,
};

export function JobTable({ tool, columns, jobs, selected, anchor, visible, onSelect, queuePaused, onLog,
  onError, rowAction, onSendTo, onReview }) {
  const body = useRef(null);
  const rowsBox = useRef(null);
  const rows = useRef(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(600);
  const kept = useRef(0);
  const box = useRef(null);
  const [width, setWidth] = useState(Infinity);
  const fit = tableFit(columns, width);
  const grid = gridTemplate(columns, fit);

  // The rows' handlers read the current values through this.
  const live = useRef({});
  live.current = { jobs, selected, anchor, onSelect, onLog, onError, onSendTo, onReview, tool };

  useLayoutEffect(() => {
    const fail = (e) => live.current.onError(rejectionText(e));
    rows.current = createRows(rowsBox.current, {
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
      review(job) {
        if (live.current.onReview) live.current.onReview([job.id]);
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
    });
    const el = body.current;
    const measure = () => {
      if (el.clientHeight > 0) setHeight(el.clientHeight);
      // The rows get what the body's scroll bar (a classic one in WebKitGTK) leaves of the table.
      // A hidden screen measures 0: it keeps the layout it had.
      if (box.current.clientWidth > 0) setWidth(box.current.clientWidth - (el.offsetWidth - el.clientWidth));
    };
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    ro.observe(box.current);
    return () => {
      ro.disconnect();
      rows.current.destroy();
    };
  }, []);

  // A hidden screen keeps its place in the list.
  useLayoutEffect(() => {
    const el = body.current;
    if (visible && el && el.scrollTop !== kept.current) el.scrollTop = kept.current;
  }, [visible]);

  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(jobs.length, Math.ceil((scrollTop + height) / ROW_HEIGHT) + OVERSCAN);
  useLayoutEffect(() => {
    rows.current.update({ jobs, first, last, selected, queuePaused, columns, grid, rowHeight: ROW_HEIGHT, rowAction });
  });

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

  return (
    <div ref={box} class={'table' + (selected.size > 0 ? ' has-selection' : '')} data-fit={fit} role="grid"
      aria-rowcount={jobs.length}>
      <div class="table-inner" style={{ minWidth: `${gridMinWidth(columns, fit)}px` }}>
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
            <div key={c} class={'cell' + (NUMERIC_COLUMNS.has(c) ? ' numeric' : '')} role="columnheader"
              data-column={c}>
              {HEADERS[c]}
            </div>
          ))}
          <div class="cell head-status" role="columnheader">{T.COLUMN_STATUS}</div>
          <div class="cell head-actions" role="columnheader" />
        </div>
        <div ref={body} class="table-body" onScroll={onScroll}>
          {jobs.length === 0 && <div class="table-empty">{T.NO_MATCH}</div>}
          <div ref={rowsBox} class="table-rows" style={{ height: `${jobs.length * ROW_HEIGHT}px` }} />
        </div>
      </div>
    </div>
  );
}
