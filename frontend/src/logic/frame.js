// The frame's derived values: the start screen, the sidebar indicator, the update card and
// the OCR-engine banner. Reducers take the state and one input and give the next state.
import * as T from '../texts.js';
import { megabytes } from './format.js';

export const SCREENS = ['ocr', 'merge', 'split', 'compress', 'extract', 'restore'];
export const TOOLS = ['ocr', 'merge', 'split', 'compress', 'extract'];

export function startScreen(hash) {
  const id = String(hash || '').replace(/^#/, '');
  return SCREENS.includes(id) ? id : 'ocr';
}

/** The sidebar's indicator for one tool status, or null for none. */
export function indicator(status) {
  if (!status) return null;
  const { state, pct, busy, failed } = status;
  if (state !== 'idle' && (busy > 0 || state === 'paused')) {
    const r = 6;
    const circumference = 2 * Math.PI * r;
    return {
      kind: 'ring',
      paused: state === 'paused',
      dash: Math.max(0, Math.min(1, pct)) * circumference,
      circumference,
      tooltip: T.ringTooltip(state, pct),
    };
  }
  if (failed > 0) return { kind: 'dot', tooltip: T.failedDotTooltip(failed) };
  return null;
}

// ---- Update card -------------------------------------------------------------------------

export const initialUpdate = { phase: 'available', info: null, dismissed: false,
  downloaded: 0, total: null, message: null, needsRestart: false };

export function updateReducer(state, action) {
  switch (action.type) {
    case 'checked': {
      const info = action.info || null;
      const changed = info && (!state.info || state.info.version !== info.version);
      return { ...state, info, dismissed: changed ? false : state.dismissed };
    }
    case 'later':
      return { ...state, dismissed: true };
    case 'confirm':
      return { ...state, phase: 'confirm' };
    case 'notNow':
      return { ...state, phase: 'available' };
    case 'install':
      return { ...state, phase: 'downloading', downloaded: 0, total: null, message: null, needsRestart: false };
    case 'progress': {
      const { downloaded, total } = action;
      if (typeof total === 'number' && downloaded >= total) {
        return { ...state, phase: 'installing', downloaded, total };
      }
      return { ...state, phase: 'downloading', downloaded, total: typeof total === 'number' ? total : null };
    }
    case 'failed':
      return { ...state, phase: 'error', message: action.message,
        needsRestart: action.message.startsWith(T.INSTALL_FAILED_PREFIX) };
    default:
      return state;
  }
}

/** What the card shows: null when hidden. */
export function updateView(state) {
  if (!state.info || state.dismissed) return null;
  const { phase } = state;
  const working = phase === 'downloading' || phase === 'installing';
  const view = {
    title: T.updateTitle(state.info.version),
    body: null,
    bar: null,
    buttons: [],
    confirm: phase === 'confirm',
  };
  if (phase === 'error') {
    view.body = state.message;
  } else if (working) {
    if (phase === 'installing') {
      view.body = T.UPDATE_INSTALLING;
      view.bar = 100;
    } else if (typeof state.total !== 'number' || state.total <= 0) {
      view.body = T.UPDATE_DOWNLOADING;
      view.bar = 0;
    } else {
      const p = Math.min(100, Math.round((state.downloaded / state.total) * 100));
      view.body = T.updateDownloadingPct(p);
      view.bar = p;
    }
  } else {
    view.body = T.updateYouHave(state.info.currentVersion);
  }
  if (phase === 'error' && state.needsRestart) {
    view.buttons.push({ id: 'restart', label: T.RESTART_APP, primary: true });
  } else {
    view.buttons.push({ id: 'update', label: phase === 'error' ? T.TRY_AGAIN : T.UPDATE_AND_RESTART,
      primary: true, disabled: working });
    if (!working) view.buttons.push({ id: 'later', label: T.LATER });
  }
  return view;
}

// ---- OCR-engine banner ---------------------------------------------------------------------

/**
 * The banner for a setup status (null when the call failed), the download percentage, and the
 * runtime information's sentence.
 */
export function engineBanner(status, pct, runtimeError) {
  if (!status || !status.needed) {
    return { tone: 'error', head: T.ENGINE_NOT_AVAILABLE, text: runtimeError || '', kind: 'plain' };
  }
  const size = megabytes(status.sizeBytes || 0);
  if (status.downloading) {
    return {
      tone: 'info', kind: 'downloading',
      head: T.engineDownloadingHead(size), text: T.ENGINE_DOWNLOADING_TEXT,
      pct, progressText: pct >= 100 ? T.ENGINE_UNPACKING : T.percent(pct),
    };
  }
  const failed = typeof status.error === 'string' && status.error !== T.CANCELLED;
  return {
    tone: failed ? 'error' : 'info', kind: 'idle',
    head: failed ? T.ENGINE_FAILED_HEAD : T.engineNeededHead(size),
    text: failed ? status.error : T.ENGINE_NEEDED_TEXT,
    download: failed ? T.TRY_AGAIN : T.DOWNLOAD,
    url: status.url,
  };
}

export function progressPct(downloaded, total) {
  if (!(total > 0)) return 0;
  return Math.floor((downloaded / total) * 100);
}

/** Where a popover of the given size goes for a button's rectangle, inside the window. */
export function popoverPlace(rect, width, height, winW, winH) {
  let left = rect.left + rect.width / 2 - width / 2;
  left = Math.max(8, Math.min(left, winW - 8 - width));
  let top = rect.bottom + 8;
  if (top + height > winH - 8) top = rect.top - 8 - height;
  return { left, top };
}

