// One tool's screen: the live copy of its engine's queue, the header, banners, toolbar,
// summary, list pane with filters and selection, drop handling, keys and toasts.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import * as C from '../commands.js';
import { dialog, listen } from '../bridge.js';
import * as T from '../texts.js';
import { countNoun, formatCount, formatDuration, rejectionText } from '../logic/format.js';
import {
  applyJobsEvent, applyMeta, applySnapshot, createQueue, deriveQueue, FILTERS, filterJobs, jobList,
  pruneSelection,
} from '../logic/queue.js';
import { addedToast, finishedToast } from '../logic/jobs.js';
import { banners, filterCounts, keyGoesToField, selectionActions, toolbar } from '../logic/screen.js';
import { createSettingsSender } from '../logic/settings_sender.js';
import { toolDef } from '../logic/tools.js';
import { Icon } from './Icon.jsx';
import { Banner, Button, Progress, Toasts, useToasts } from './common.jsx';
import { EngineBanner } from './frame.jsx';
import { JobTable } from './JobTable.jsx';
import { LogView } from './LogView.jsx';
import { SettingsPanel } from './settings/SettingsPanel.jsx';
import { toolPlugin } from './tool_plugins.jsx';
import { ReviewModal } from './redaction/Review.jsx';
import { memo } from './hooks.js';

/** Re-renders at most once a frame, however many events came. */
function useFrameRender() {
  const [, setTick] = useState(0);
  const pending = useRef(0);
  useEffect(() => () => pending.current && cancelAnimationFrame(pending.current), []);
  return useCallback(() => {
    if (pending.current) return;
    pending.current = requestAnimationFrame(() => {
      pending.current = 0;
      setTick((t) => t + 1);
    });
  }, []);
}

function ToolScreenView({ tool, visible, runtime, onStatus, onReady, onSendTo }) {
  const def = useMemo(() => toolDef(tool), [tool]);
  const plugin = toolPlugin(tool);
  const queueRef = useRef(null);
  if (!queueRef.current) queueRef.current = createQueue();
  const queue = queueRef.current;
  const render = useFrameRender();
  const [toasts, toast] = useToasts();
  const [filter, setFilter] = useState('all');
  const [nameFilter, setNameFilter] = useState('');
  const [selected, setSelected] = useState(() => new Set());
  const [anchor, setAnchor] = useState(null);
  const [logId, setLogId] = useState(null);
  // The jobs the redaction review was opened for, or null.
  const [reviewIds, setReviewIds] = useState(null);
  const [settingsShown, setSettingsShown] = useState(true);
  const [dragging, setDragging] = useState(false);
  const [adding, setAdding] = useState(false);
  const visibleRef = useRef(visible);
  visibleRef.current = visible;

  const senderRef = useRef(null);
  if (!senderRef.current) {
    senderRef.current = createSettingsSender({
      send: (settings) => C.setSettings(tool, settings),
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (t) => clearTimeout(t),
    });
  }
  const sender = senderRef.current;
  useEffect(() => () => sender.dispose(), []);

  const fetchSnapshot = useCallback(() => C.getSnapshot(tool).then((snap) => {
    applySnapshot(queue, snap);
    render();
  }, (e) => console.warn(`Snapshot of ${tool} failed:`, e)), [tool]);

  // The engine's three events, each registered before the next, then the snapshot.
  useEffect(() => {
    let gone = false;
    const unlisteners = [];
    const handlers = [
      ['jobs', (ev) => {
        if (!ev) return;
        applyJobsEvent(queue, ev);
        render();
      }],
      ['meta', (ev) => {
        if (!ev) return;
        applyMeta(queue, ev, sender.pending());
        render();
      }],
      ['finished', (ev) => {
        if (!ev) return;
        const t = finishedToast(ev);
        toast(t.text, t.tone);
      }],
    ];
    (async () => {
      for (const [name, handler] of handlers) {
        const un = await listen(`engine://${tool}/${name}`, handler);
        if (gone) {
          un();
          return;
        }
        unlisteners.push(un);
      }
      const dragHandlers = [
        ['shell://drag-enter', () => visibleRef.current && setDragging(true)],
        ['shell://drag-over', () => visibleRef.current && setDragging(true)],
        ['shell://drag-leave', () => setDragging(false)],
        ['shell://drag-drop', (p) => {
          setDragging(false);
          if (visibleRef.current && p && Array.isArray(p.paths)) addPathsRef.current(p.paths);
        }],
      ];
      for (const [name, handler] of dragHandlers) {
        const un = await listen(name, handler);
        if (gone) {
          un();
          return;
        }
        unlisteners.push(un);
      }
      fetchSnapshot();
      onReady(tool);
    })();
    return () => {
      gone = true;
      unlisteners.forEach((u) => u());
    };
  }, [tool]);

  const jobs = jobList(queue);
  const meta = queue.meta;
  const derived = useMemo(() => deriveQueue(queue), [queue.version]);
  const check = plugin.startCheck ? plugin.startCheck(jobs) : null;
  const blocking = check && check.blocking ? check.blocking : null;
  const filtered = useMemo(() => filterJobs(jobs, filter, nameFilter), [queue.version, filter, nameFilter]);
  const shownSelected = pruneSelection(selected, filtered);
  useEffect(() => {
    if (shownSelected !== selected) setSelected(shownSelected);
  });

  // The sidebar's indicator follows the state, progress, busy and failed counts.
  const state = meta ? meta.state : 'idle';
  useEffect(() => {
    onStatus(tool, { state, pct: derived.pct, busy: derived.busy, failed: derived.counts.failed });
  }, [state, derived.pct, derived.busy, derived.counts.failed]);

  const fail = (e) => toast(rejectionText(e), 'error');
  const act = (promise) => promise.catch(fail);

  const addPaths = async (paths) => {
    if (paths === null || paths === undefined) return;
    const list = Array.isArray(paths) ? paths : [paths];
    if (list.length === 0) return;
    setAdding(true);
    try {
      const result = await C.addPaths(tool, list);
      const t = addedToast(result, def.accept.name);
      toast(t.text, t.tone);
    } catch (e) {
      fail(e);
    } finally {
      setAdding(false);
    }
  };
  const addPathsRef = useRef(addPaths);
  addPathsRef.current = addPaths;

  const chooseFiles = async (directory) => {
    let chosen;
    try {
      chosen = await dialog.open(directory ? { multiple: true, directory: true }
        : { multiple: true, directory: false, filters: [def.accept] });
    } catch (e) {
      fail(e);
      return;
    }
    if (chosen === null || chosen === undefined) return;
    await addPaths(chosen);
  };

  const onStart = async () => {
    try {
      await sender.beforeStart();
    } catch (e) {
      fail(e);
      return;
    }
    act(C.start(tool));
  };

  // An edit is drawn at once, not on the next frame: until then the panel would hand out its
  // older settings, and a redraw of its own (a range-check answer) would put a field's older
  // text back under the user's typing.
  const [, setEdits] = useState(0);
  const editSettings = useCallback((settings) => {
    queue.meta = { ...queue.meta, settings };
    queue.version += 1;
    sender.edit(settings);
    setEdits((n) => n + 1);
  }, []);
  const hideSettings = useCallback(() => setSettingsShown(false), []);

  const ids = () => Array.from(shownSelected);
  const selectedList = shownSelected.size === 0 ? [] : filtered.filter((j) => shownSelected.has(j.id));

  // Keys: only on the visible screen, never from a field.
  const keyRef = useRef(null);
  keyRef.current = (e) => {
    if (!visibleRef.current || e.defaultPrevented) return;
    const target = e.target;
    if (keyGoesToField(target && target.tagName, target && target.isContentEditable)) return;
    // In place of the list there is no selection to see, so none to act on.
    if (listContent) return;
    if (document.querySelector('.backdrop')) return;
    if ((e.ctrlKey || e.metaKey) && !e.altKey && (e.key === 'a' || e.key === 'A')) {
      e.preventDefault();
      setSelected(new Set(filtered.map((j) => j.id)));
    } else if (e.key === 'Escape') {
      if (shownSelected.size > 0) setSelected(new Set());
    } else if ((e.key === 'Delete' || e.key === 'Backspace') && shownSelected.size > 0) {
      e.preventDefault();
      C.removeJobs(tool, ids()).catch(() => {});
    }
  };
  useEffect(() => {
    const onKey = (e) => keyRef.current(e);
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  const tb = toolbar({ meta, derived, runtime, blocking, adding });
  const bannerList = banners({ meta, derived, runtime, check });
  const logJob = logId !== null ? queue.jobs.get(logId) : undefined;
  useEffect(() => {
    if (logId !== null && !logJob) setLogId(null);
  });

  const listContent = plugin.listReplacement && jobs.length > 0
    ? plugin.listReplacement({ jobs, selected: selectedList, toast, tool }) : null;
  const side = plugin.sidePanel && jobs.length > 0
    ? plugin.sidePanel({ jobs, selected: selectedList, toast, tool }) : null;
  const summaryExtra = plugin.summary ? plugin.summary(jobs, derived, { openReview: setReviewIds }) : null;
  // Only the split preview reads the sample job; the other panels need not follow every event.
  const sample = tool === 'split' ? selectedList[0] || jobs[0] || null : null;
  const panelShown = settingsShown && meta && meta.settings && typeof meta.settings === 'object';

  return (
    <section class="screen tool-screen" id={`screen-${tool}`} data-tool={tool} hidden={!visible}
      aria-labelledby={`title-${tool}`}>
      <header class="screen-head">
        <div>
          <h1 id={`title-${tool}`} class="screen-title">{def.title}</h1>
          <p class="screen-subtitle">{def.subtitle}</p>
        </div>
        <Button icon="settings" iconOnly label={T.SETTINGS} class="settings-toggle"
          aria-pressed={settingsShown ? 'true' : 'false'} onClick={() => setSettingsShown((s) => !s)} />
      </header>

      {bannerList.length > 0 && (
        <div class="banners">
          {bannerList.map((b) => {
            if (b.kind === 'engine') return <EngineBanner key="engine" runtime={runtime} />;
            if (b.kind === 'fatal') {
              return <Banner key="fatal" tone="error" class="selectable"><b>{T.QUEUE_PAUSED}</b> {b.text}</Banner>;
            }
            if (b.kind === 'waiting') {
              return (
                <Banner key="waiting" tone="info">
                  {T.waitingBefore(countNoun(b.count, 'file'))}<b>{T.RESUME}</b>{T.WAITING_AFTER}
                </Banner>
              );
            }
            if (b.kind === 'blocking') return <Banner key="blocking" tone="error" class="selectable">{b.text}</Banner>;
            return <Banner key="warning" tone="info">{b.text}</Banner>;
          })}
        </div>
      )}

      <div class="toolbar" role="toolbar" aria-label={def.title}>
        <div class="toolbar-group">
          <Button icon="file" label={T.ADD_FILES} disabled={tb.addDisabled} onClick={() => chooseFiles(false)} />
          <Button icon="folder" label={T.ADD_FOLDER} disabled={tb.addDisabled} onClick={() => chooseFiles(true)} />
        </div>
        <div class="toolbar-group">
          {tb.running ? (
            <Button kind="primary" icon="pause" label={T.PAUSE} tooltip={T.PAUSE_TOOLTIP}
              class="primary-action" onClick={() => act(C.pause(tool))} />
          ) : (
            <Button kind="primary" icon="play" label={tb.primaryLabel === 'resume' ? T.RESUME : T.START}
              class="primary-action" disabled={tb.startDisabled} onClick={onStart} />
          )}
          <Button icon="stop" label={T.STOP} tooltip={T.STOP_TOOLTIP} disabled={tb.stopDisabled}
            onClick={() => act(C.stop(tool))} />
        </div>
        <div class="toolbar-space" />
        <div class="toolbar-group">
          <Button icon="retry" label={T.RETRY_FAILED} disabled={tb.retryFailedDisabled}
            onClick={() => act(C.retryFailed(tool))} />
          <Button icon="check" label={T.CLEAR_FINISHED} disabled={tb.clearFinishedDisabled}
            onClick={() => act(C.clearJobs(tool, ['done', 'skipped', 'cancelled']))} />
          <Button icon="trash" kind="danger-text" label={T.CLEAR_ALL} tooltip={T.CLEAR_ALL_TOOLTIP}
            disabled={tb.clearAllDisabled}
            onClick={() => act(C.clearJobs(tool, ['queued', 'done', 'skipped', 'cancelled', 'failed']))} />
        </div>
      </div>

      <Summary state={state} derived={derived} extra={summaryExtra} />

      <div class="work">
        <div class="list-pane">
          {listContent ? (
            <>
              {listContent}
              {dragging && <DropOverlay />}
            </>
          ) : (
            <>
              {/* The selection bar lies over the filter bar, which keeps its room: the rows stay where
                  they are between the two clicks of a double-click. */}
              <div class="list-bars">
                <FilterBar derived={derived} filter={filter} onFilter={setFilter} name={nameFilter}
                  onName={setNameFilter} covered={shownSelected.size > 0} />
                {shownSelected.size > 0 && (
                  <SelectionBar jobs={filtered} selected={shownSelected} onClear={() => setSelected(new Set())}
                    onProcessNext={() => C.prioritizeJobs(tool, ids()).then(fetchSnapshot, fail)}
                    onRerun={() => act(C.retryJobs(tool, ids()))}
                    onCancel={() => act(C.cancelJobs(tool, ids()))}
                    onRemove={() => act(C.removeJobs(tool, ids()))} />
                )}
              </div>
              {jobs.length === 0 ? (
                <DropZone def={def} dragging={dragging} disabled={adding} onAdd={chooseFiles} />
              ) : (
                <div class="table-wrap">
                  <JobTable tool={tool} columns={def.columns} jobs={filtered} selected={shownSelected}
                    anchor={anchor} visible={visible}
                    onSelect={(next, nextAnchor) => {
                      setSelected(next);
                      if (nextAnchor !== undefined) setAnchor(nextAnchor);
                    }}
                    queuePaused={state === 'paused'} onLog={setLogId} onError={fail}
                    rowAction={plugin.rowAction} onSendTo={onSendTo} onReview={setReviewIds} />
                  {dragging && <DropOverlay />}
                </div>
              )}
            </>
          )}
        </div>
        {side && <aside class="side-panel island">{side}</aside>}
        {panelShown && (
          <SettingsPanel tool={tool} settings={meta.settings} runtime={runtime} locked={derived.busy > 0}
            sample={sample} onClose={hideSettings} onChange={editSettings} />
        )}
      </div>

      {logJob && <LogView tool={tool} job={logJob} onClose={() => setLogId(null)} />}
      {reviewIds && (
        <ReviewModal tool={tool} jobs={reviewIds.map((id) => queue.jobs.get(id)).filter(Boolean)}
          onClose={() => setReviewIds(null)} />
      )}
      <Toasts toasts={toasts} />
    </section>
  );
}

export const ToolScreen = memo(ToolScreenView);

function Summary({ state, derived, extra }) {
  const tone = state === 'running' ? 'accent' : state === 'paused' ? 'paused' : 'done';
  return (
    <div class="summary">
      <Progress value={derived.pct * 100} tone={tone} class="summary-bar" label={def_label(derived)} />
      <div class="summary-line">
        <span><b>{formatCount(derived.finished)}</b> / {formatCount(derived.total)}{T.SUMMARY_FILES}</span>
        {derived.busy > 0 && (
          <span class="pill" data-tone={state === 'paused' ? 'paused' : 'accent'}>
            {state === 'paused' ? T.PILL_PAUSED : T.PILL_PROCESSING} {formatCount(derived.busy)}
          </span>
        )}
        {derived.counts.failed > 0 && (
          <span class="pill" data-tone="error">{T.pillFailed(formatCount(derived.counts.failed))}</span>
        )}
        {extra}
        {state === 'running' && derived.timeLeft !== null && (
          <span class="muted">{T.timeLeft(formatDuration(derived.timeLeft))}</span>
        )}
      </div>
    </div>
  );
}

function def_label(derived) {
  return `${formatCount(derived.finished)} / ${formatCount(derived.total)}${T.SUMMARY_FILES}`;
}

function FilterBar({ derived, filter, onFilter, name, onName, covered }) {
  const counts = filterCounts(FILTERS, derived);
  return (
    <div class="list-bar filter-bar" inert={covered} aria-hidden={covered ? 'true' : undefined}>
      <div class="segmented" role="group">
        {counts.map(({ id, count }) => (
          <button key={id} type="button" class="segment" aria-pressed={filter === id ? 'true' : 'false'}
            data-filter={id} onClick={() => onFilter(id)}>
            {T.FILTER_LABELS[id]} <span class="segment-count">{formatCount(count)}</span>
          </button>
        ))}
      </div>
      <input type="search" class="search" placeholder={T.FILTER_PLACEHOLDER} aria-label={T.FILTER_PLACEHOLDER}
        value={name} onInput={(e) => onName(e.currentTarget.value)} spellcheck={false} />
    </div>
  );
}

function SelectionBar({ jobs, selected, onClear, onProcessNext, onRerun, onCancel, onRemove }) {
  const can = selectionActions(jobs, selected);
  return (
    <div class="list-bar selection-bar">
      <span class="selection-count">{T.selectedCount(formatCount(selected.size))}</span>
      {/* Short of room these show their icons only; the tooltip then names them. */}
      <Button small icon="up" label={T.PROCESS_NEXT} tooltip={T.PROCESS_NEXT} disabled={!can.processNext}
        onClick={onProcessNext} />
      <Button small icon="retry" label={T.RE_RUN} tooltip={T.RE_RUN} disabled={!can.rerun} onClick={onRerun} />
      <Button small icon="x" label={T.CANCEL} tooltip={T.CANCEL} disabled={!can.cancel} onClick={onCancel} />
      <Button small icon="trash" kind="danger-text" label={T.REMOVE} tooltip={T.REMOVE} disabled={!can.remove}
        onClick={onRemove} />
      <div class="toolbar-space" />
      <Button small label={T.CLEAR_SELECTION} tooltip={T.ESC} onClick={onClear} />
    </div>
  );
}

function DropZone({ def, dragging, disabled, onAdd }) {
  return (
    <div class={'drop-zone' + (dragging ? ' dragging' : '')}>
      <Icon name={def.icon} size={40} />
      <h2 class="drop-heading">{T.DROP_HEADING}</h2>
      <p class="drop-text">{def.empty}</p>
      <div class="drop-buttons">
        <Button kind="primary" icon="file" label={T.ADD_FILES} disabled={disabled} onClick={() => onAdd(false)} />
        <Button icon="folder" label={T.ADD_FOLDER} disabled={disabled} onClick={() => onAdd(true)} />
      </div>
    </div>
  );
}

function DropOverlay() {
  return (
    <div class="drop-overlay" aria-hidden="true">
      <div class="drop-overlay-inner">
        <Icon name="down" size={28} />
        <span>{T.dropToAdd(T.FILE_TYPE_NAME)}</span>
      </div>
    </div>
  );
}
