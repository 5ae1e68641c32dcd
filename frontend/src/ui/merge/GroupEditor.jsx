// A merge group's editor: its files in merge order with their page counts, reordered by the
// buttons, by the keyboard's Move up / Move down, or by dragging a row with the pointer.
// Row dragging uses pointer events, not the page's drag and drop, which the shell takes over
// for files dropped from outside.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import * as C from '../../commands.js';
import { dialog } from '../../bridge.js';
import * as T from '../../texts.js';
import { abbreviateHome, fileName, folderOf, rejectionText } from '../../logic/format.js';
import {
  countText, dropSide, groupLocked, groupName, headerLine, moved, outputLine, removed, reversed,
  sameList, saveDialogOptions, sortByName,
} from '../../logic/merge.js';
import { Icon } from '../Icon.jsx';
import { Button } from '../common.jsx';
import { memo } from '../hooks.js';
import { pageCounts } from './page_counts.js';

const LRM = '\u200e';
// How far the pointer moves before a press on a row becomes a drag.
const DRAG_SLOP = 4;
// Near the list's top or bottom edge a drag scrolls it.
const EDGE = 28;
const EDGE_STEP = 10;

const filesOf = (job) => (Array.isArray(job.inputs) ? job.inputs : []);

/** Redraws its caller whenever a page count arrives. */
function usePageCounts(paths) {
  const [, setTick] = useState(0);
  useEffect(() => pageCounts.subscribe(() => setTick((t) => t + 1)), []);
  useEffect(() => {
    pageCounts.request(paths);
  }, [paths]);
  return pageCounts.get;
}

export function GroupEditor({ job, toast, fill }) {
  const inputs = filesOf(job);
  // The order shown: the job's files, or a change of ours the core has not answered yet.
  const local = useRef(null);
  if (!local.current) local.current = { base: inputs, shown: inputs, epoch: 0 };
  else if (!sameList(local.current.base, inputs)) {
    // The core's echo of our own change leaves the order as shown; any other change is new.
    const foreign = !sameList(local.current.shown, inputs);
    local.current = { base: inputs, shown: inputs, epoch: local.current.epoch + (foreign ? 1 : 0) };
  }
  const [, redraw] = useState(0);
  const shown = local.current.shown;
  const locked = groupLocked(job);
  const countOf = usePageCounts(shown);
  const [drag, setDrag] = useState(null);
  const list = useRef(null);
  const refocus = useRef(null);

  const fail = (e) => toast(rejectionText(e), 'error');

  const change = (next) => {
    if (!next || locked) return;
    const before = local.current.shown;
    local.current = { ...local.current, shown: next };
    redraw((t) => t + 1);
    C.mergeReorder(job.id, next).catch((e) => {
      if (local.current.shown === next) {
        local.current = { ...local.current, shown: before };
        redraw((t) => t + 1);
      }
      fail(e);
    });
  };

  const saveAs = async () => {
    let path;
    try {
      path = await dialog.save(saveDialogOptions(job));
    } catch (e) {
      fail(e);
      return;
    }
    if (path === null || path === undefined) return;
    C.mergeSetOutput(job.id, path).catch(fail);
  };
  const useDefault = () => C.mergeSetOutput(job.id, null).catch(fail);

  // The keyboard's way: the pressed button keeps the focus on its row, which moved.
  const moveBy = (index, step, action) => {
    const next = moved(shown, index, index + step);
    if (!next) return;
    refocus.current = { path: shown[index], action };
    change(next);
  };
  useLayoutEffect(() => {
    const want = refocus.current;
    if (!want || !list.current) return;
    refocus.current = null;
    const row = Array.from(list.current.children).find((r) => r.dataset.path === want.path);
    if (!row) return;
    const button = row.querySelector(`[data-action="${want.action}"]:not(:disabled)`) ||
      row.querySelector('[data-action]:not(:disabled)');
    if (button) button.focus({ preventScroll: false });
  });

  // Pointer dragging. `drag`: {from, over, pointerId} once the pointer moved past the slop.
  const press = useRef(null);
  const scroller = useRef(0);
  const stopScrolling = () => {
    if (scroller.current) cancelAnimationFrame(scroller.current);
    scroller.current = 0;
  };
  useEffect(() => stopScrolling, []);
  useEffect(() => {
    if (locked && (drag || press.current)) {
      press.current = null;
      setDrag(null);
      stopScrolling();
    }
  }, [locked]);

  const rowAt = (x, y) => {
    const box = list.current;
    if (!box) return null;
    const el = document.elementFromPoint(x, y);
    const row = el && el.closest('.merge-row');
    if (!row || row.parentElement !== box) return null;
    return Number(row.dataset.index);
  };

  const edgeScroll = (y) => {
    const box = list.current;
    stopScrolling();
    if (!box) return;
    const r = box.getBoundingClientRect();
    const step = y < r.top + EDGE ? -EDGE_STEP : y > r.bottom - EDGE ? EDGE_STEP : 0;
    if (step === 0) return;
    const tick = () => {
      const before = box.scrollTop;
      box.scrollTop += step;
      if (box.scrollTop === before || !press.current) {
        scroller.current = 0;
        return;
      }
      const p = press.current;
      setDrag((d) => (d ? { ...d, over: rowAt(p.x, p.y) } : d));
      scroller.current = requestAnimationFrame(tick);
    };
    scroller.current = requestAnimationFrame(tick);
  };

  const handlers = useRef(null);
  handlers.current = {
    pointerDown(e, index) {
      if (locked || e.button !== 0 || e.target.closest('button')) return;
      press.current = { index, id: e.pointerId, x0: e.clientX, y0: e.clientY, x: e.clientX, y: e.clientY, dragging: false };
      e.currentTarget.setPointerCapture(e.pointerId);
    },
    pointerMove(e) {
      const p = press.current;
      if (!p || p.id !== e.pointerId) return;
      p.x = e.clientX;
      p.y = e.clientY;
      if (!p.dragging) {
        if (Math.abs(p.x - p.x0) < DRAG_SLOP && Math.abs(p.y - p.y0) < DRAG_SLOP) return;
        p.dragging = true;
      }
      e.preventDefault();
      setDrag({ from: p.index, over: rowAt(p.x, p.y) });
      edgeScroll(p.y);
    },
    pointerUp(e) {
      const p = press.current;
      if (!p || p.id !== e.pointerId) return;
      press.current = null;
      stopScrolling();
      setDrag(null);
      if (!p.dragging) return;
      const over = rowAt(e.clientX, e.clientY);
      if (over !== null) change(moved(shown, p.index, over));
    },
    cancel(e) {
      const p = press.current;
      if (!p || (e && p.id !== e.pointerId)) return;
      press.current = null;
      stopScrolling();
      setDrag(null);
    },
    moveUp: (index) => moveBy(index, -1, 'up'),
    moveDown: (index) => moveBy(index, 1, 'down'),
    remove: (index) => change(removed(shown, index)),
  };
  const stable = useRef(null);
  if (!stable.current) {
    const call = (name) => (...args) => handlers.current[name](...args);
    stable.current = {
      pointerDown: call('pointerDown'), pointerMove: call('pointerMove'), pointerUp: call('pointerUp'),
      cancel: call('cancel'), moveUp: call('moveUp'), moveDown: call('moveDown'), remove: call('remove'),
    };
  }
  const on = stable.current;
  // Another order from the core under a drag: the indices it holds no longer mean those files.
  useEffect(() => on.cancel(), [local.current.epoch]);

  const out = outputLine(job);
  const side = drag ? dropSide(drag.from, drag.over) : null;
  return (
    <div class={'merge-editor' + (fill ? ' merge-fill' : '') + (drag ? ' merge-dragging' : '')}
      data-job-id={job.id} data-locked={locked ? 'true' : 'false'}>
      <div class="merge-head">
        <div class="merge-heading">
          <h2 class="merge-name">{groupName(job)}</h2>
          <div class="merge-sub">{headerLine(shown, countOf, job.sizeBytes)}</div>
        </div>
        <div class="merge-buttons">
          <Button small icon="sort" label={T.SORT_AZ} tooltip={T.SORT_AZ_TOOLTIP} disabled={locked}
            data-merge="sort" onClick={() => change(sameList(sortByName(shown), shown) ? null : sortByName(shown))} />
          <Button small icon="swap" label={T.REVERSE} tooltip={T.REVERSE_TOOLTIP} disabled={locked}
            data-merge="reverse" onClick={() => change(shown.length > 1 ? reversed(shown) : null)} />
          <Button small icon="save" label={T.SAVE_AS} tooltip={T.SAVE_AS_TOOLTIP} disabled={locked}
            data-merge="save" onClick={saveAs} />
        </div>
        <div class="merge-output" title={out.title}>
          <span class="merge-output-text">{out.text}</span>
          {out.link && (
            <>
              {' '}
              <button type="button" class="link" disabled={locked} onClick={useDefault}>{T.USE_DEFAULT}</button>
            </>
          )}
        </div>
      </div>
      <ol ref={list} class="merge-list">
        {shown.map((path, i) => (
          <FileRow key={path} path={path} index={i} last={i === shown.length - 1} count={countOf(path)}
            locked={locked} dragged={drag !== null && drag.from === i}
            line={drag !== null && drag.over === i ? side : null} on={on} />
        ))}
      </ol>
    </div>
  );
}

function FileRowView({ path, index, last, count, locked, dragged, line, on }) {
  const folder = folderOf(path);
  return (
    <li class={'merge-row' + (dragged ? ' dragged' : '')} data-index={index} data-path={path}
      onPointerDown={(e) => on.pointerDown(e, index)} onPointerMove={on.pointerMove}
      onPointerUp={on.pointerUp} onPointerCancel={on.cancel} onLostPointerCapture={on.cancel}>
      {line && <div class={'drop-line drop-' + line} aria-hidden="true" />}
      <span class="merge-grip" aria-hidden="true"><Icon name="grip" size={14} /></span>
      <span class="merge-pos">{index + 1}</span>
      <div class="merge-file">
        <div class="merge-file-name" title={path}>{fileName(path)}</div>
        <div class="merge-file-folder">{LRM + abbreviateHome(folder) + LRM}</div>
      </div>
      <span class="merge-count">{countText(count)}</span>
      <div class="merge-row-actions">
        <Button iconOnly small icon="up" label={T.MOVE_UP} data-action="up" class="merge-row-btn"
          disabled={locked || index === 0} onClick={() => on.moveUp(index)} />
        <Button iconOnly small icon="down" label={T.MOVE_DOWN} data-action="down" class="merge-row-btn"
          disabled={locked || last} onClick={() => on.moveDown(index)} />
        <Button iconOnly small icon="x" label={T.REMOVE_FROM_MERGE} data-action="remove"
          class="merge-row-btn danger" disabled={locked} onClick={() => on.remove(index)} />
      </div>
    </li>
  );
}

const FileRow = memo(FileRowView);

/** The side panel: the selected group's editor, or the hint when not exactly one is selected. */
export function MergeSide({ selected, toast }) {
  if (selected.length === 1) return <GroupEditor key={selected[0].id} job={selected[0]} toast={toast} />;
  return (
    <div class="merge-hint">
      <Icon name="merge" size={28} />
      <p>{T.MERGE_HINT}</p>
    </div>
  );
}
