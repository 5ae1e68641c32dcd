// The frame's own parts: the sidebar with its indicators, the update card, the usage-data
// card and dialog, the quit confirmation and the OCR-engine banner.
import { useEffect, useReducer, useRef, useState } from 'preact/hooks';
import * as C from '../commands.js';
import { dialog, listen } from '../bridge.js';
import * as T from '../texts.js';
import { indicator, initialUpdate, updateReducer, updateView, engineBanner } from '../logic/frame.js';
import { Icon } from './Icon.jsx';
import { Banner, Button, Modal, Progress } from './common.jsx';
import { engineStore, useEngineStatus } from './engine_store.js';
import { useListener } from './hooks.js';

const SIDEBAR_ITEMS = [
  { id: 'ocr', icon: 'ocr' },
  { id: 'merge', icon: 'merge' },
  { id: 'split', icon: 'split' },
  { id: 'compress', icon: 'compress' },
  { id: 'extract', icon: 'text' },
];

function Indicator({ status }) {
  const ind = indicator(status);
  if (!ind) return null;
  if (ind.kind === 'dot') {
    return <span class="dot" title={ind.tooltip} role="img" aria-label={ind.tooltip} />;
  }
  return (
    <svg class={'ring' + (ind.paused ? ' paused' : '')} width="16" height="16" viewBox="0 0 16 16"
      role="img" aria-label={ind.tooltip}>
      <title>{ind.tooltip}</title>
      <circle class="ring-track" cx="8" cy="8" r="6" fill="none" stroke-width="2" />
      <circle class="ring-arc" cx="8" cy="8" r="6" fill="none" stroke-width="2" stroke-linecap="round"
        stroke-dasharray={`${ind.dash.toFixed(2)} ${ind.circumference.toFixed(2)}`}
        transform="rotate(-90 8 8)" />
    </svg>
  );
}

function NavItem({ id, icon, label, tooltip, current, onSelect, status }) {
  return (
    <button type="button" class="nav-item" aria-current={current ? 'page' : undefined}
      title={tooltip} data-screen={id} onClick={() => onSelect(id)}>
      <Icon name={icon} size={18} />
      <span class="nav-label">{label}</span>
      <Indicator status={status} />
    </button>
  );
}

export function Sidebar({ screen, onSelect, statuses }) {
  return (
    <nav class="sidebar" aria-label={T.PRODUCT}>
      <div class="brand">
        <span class="brand-mark"><Icon name="file" size={18} /></span>
        <span class="brand-name">{T.PRODUCT}</span>
      </div>
      <div class="nav-section">
        <div class="nav-heading">{T.SECTION_TOOLS}</div>
        {SIDEBAR_ITEMS.map((item) => (
          <NavItem key={item.id} {...item} label={T.TOOL_TEXTS[item.id].title}
            tooltip={T.TOOL_TEXTS[item.id].title} current={screen === item.id} onSelect={onSelect}
            status={statuses[item.id]} />
        ))}
      </div>
      <div class="nav-section">
        <div class="nav-heading">{T.SECTION_ROUND_TRIP}</div>
        <NavItem id="restore" icon="key" label={T.RESTORE_LABEL} tooltip={T.RESTORE_TOOLTIP}
          current={screen === 'restore'} onSelect={onSelect} />
      </div>
      <div class="sidebar-foot">
        <UpdateCard />
        <UsageData />
      </div>
    </nav>
  );
}

const SIX_HOURS_MS = 21600000;

export function UpdateCard() {
  const [state, dispatch] = useReducer(updateReducer, initialUpdate);
  const progress = useRef(null);
  const frame = useRef(0);

  useEffect(() => {
    const check = () => C.checkUpdate().then((info) => dispatch({ type: 'checked', info }),
      (e) => console.warn('Update check failed:', e));
    check();
    const timer = setInterval(check, SIX_HOURS_MS);
    return () => clearInterval(timer);
  }, []);

  // One chunk an event: drawn once a frame, with the latest numbers.
  useListener('app://update-progress', (p) => {
    if (!p) return;
    progress.current = p;
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      const last = progress.current;
      dispatch({ type: 'progress', downloaded: last.downloaded, total: last.total });
    });
  });
  useEffect(() => () => frame.current && cancelAnimationFrame(frame.current), []);

  const install = () => {
    dispatch({ type: 'install' });
    C.installUpdate().catch((e) => {
      if (frame.current) {
        cancelAnimationFrame(frame.current);
        frame.current = 0;
      }
      dispatch({ type: 'failed', message: String(e) });
    });
  };
  const primary = async () => {
    let busy = false;
    try {
      busy = (await C.isBusy()) === true;
    } catch {
      busy = false;
    }
    if (busy) dispatch({ type: 'confirm' });
    else install();
  };

  const view = updateView(state);
  if (!view) return null;
  const act = {
    update: primary,
    later: () => dispatch({ type: 'later' }),
    restart: () => C.restartApp().catch((e) => console.warn('Restart failed:', e)),
  };
  return (
    <div class="card update-card" role="region" aria-label={view.title}>
      <div class="card-title">{view.title}</div>
      <div class={'card-text' + (state.phase === 'error' ? ' error-text selectable' : '')}>{view.body}</div>
      {view.bar !== null && <Progress value={view.bar} label={view.body} class="thin" />}
      <div class="card-buttons">
        {view.buttons.map((b) => (
          <Button key={b.id} small kind={b.primary ? 'primary' : undefined} label={b.label}
            disabled={b.disabled} onClick={act[b.id]} />
        ))}
      </div>
      {view.confirm && (
        <Modal title={T.UPDATE_BUSY_TITLE} escape={false} backdrop={false}
          onClose={() => dispatch({ type: 'notNow' })}
          footer={<>
            <Button label={T.NOT_NOW} onClick={() => dispatch({ type: 'notNow' })} data-autofocus />
            <Button kind="primary" label={T.UPDATE_ANYWAY} onClick={install} />
          </>}>
          <p>{T.UPDATE_BUSY_TEXT}</p>
        </Modal>
      )}
    </div>
  );
}

export function UsageData() {
  const [status, setStatus] = useState(null);
  const [open, setOpen] = useState(false);
  useEffect(() => {
    C.analyticsStatus().then(setStatus, () => setStatus(null));
  }, []);
  if (!status || !status.available) return null;
  const choose = (enabled) => C.setAnalytics(enabled).then(setStatus,
    (e) => console.warn('Usage data setting failed:', e));
  return (
    <>
      {!status.asked ? (
        <div class="card usage-card" role="region" aria-label={T.USAGE_CARD_TITLE}>
          <div class="card-title">{T.USAGE_CARD_TITLE}</div>
          <div class="card-text">{T.USAGE_CARD_TEXT}</div>
          <button type="button" class="link" onClick={() => setOpen(true)}>{T.USAGE_WHATS_SENT}</button>
          <div class="card-buttons equal">
            <Button small kind="primary" label={T.USAGE_SHARE} onClick={() => choose(true)} />
            <Button small label={T.USAGE_NO_THANKS} onClick={() => choose(false)} />
          </div>
        </div>
      ) : (
        <button type="button" class="nav-item usage-item" onClick={() => setOpen(true)}>
          <Icon name="info" size={18} />
          <span class="nav-label">{T.USAGE_ITEM}</span>
          <span class="nav-hint">{status.enabled ? T.ON : T.OFF}</span>
        </button>
      )}
      {open && (
        <Modal title={T.USAGE_DIALOG_TITLE} onClose={() => setOpen(false)}
          footer={<Button label={T.CLOSE} onClick={() => setOpen(false)} data-autofocus />}>
          <p>{T.USAGE_DIALOG_INTRO}</p>
          <ul class="plain-list">
            <li>{T.USAGE_DIALOG_ITEM_TOOLS}</li>
            <li>{T.USAGE_DIALOG_ITEM_APP}</li>
          </ul>
          <p>{T.USAGE_DIALOG_NEVER}</p>
          <label class="check-field">
            <input type="checkbox" checked={status.enabled} onChange={(e) => choose(e.currentTarget.checked)} />
            <span>{T.USAGE_DIALOG_CHECKBOX}</span>
          </label>
        </Modal>
      )}
    </>
  );
}

export function QuitModal({ onReady }) {
  const [open, setOpen] = useState(false);
  useListener('app://confirm-quit', () => setOpen(true), onReady);
  if (!open) return null;
  return (
    <Modal title={T.QUIT_TITLE} escape={false} backdrop={false} onClose={() => setOpen(false)}
      footer={<>
        <Button label={T.KEEP_WORKING} onClick={() => setOpen(false)} data-autofocus />
        <Button kind="danger" label={T.QUIT_ANYWAY}
          onClick={() => C.quitApp().catch((e) => console.warn('Quit failed:', e))} />
      </>}>
      <p>{T.QUIT_TEXT}</p>
    </Modal>
  );
}

export function EngineBanner({ runtime }) {
  const { status, pct } = useEngineStatus();
  if (status === undefined) return null;
  const b = engineBanner(status, pct, runtime && runtime.error);
  if (b.kind === 'plain') {
    return <Banner tone="error" class="selectable"><b>{b.head}</b> {b.text}</Banner>;
  }
  const loadFromFile = async () => {
    let path;
    try {
      path = await dialog.open({ multiple: false, directory: false,
        filters: [{ name: T.ENGINE_FILTER_NAME, extensions: ['zst'] }] });
    } catch (e) {
      console.warn('Open dialog failed:', e);
      return;
    }
    if (typeof path !== 'string' || !path) return;
    engineStore.run(() => C.importRuntime(path));
  };
  return (
    <Banner tone={b.tone} class="engine-banner"
      actions={b.kind === 'downloading' ? (
        <Button small label={T.CANCEL} onClick={() => C.cancelRuntimeDownload().catch(() => {})} />
      ) : (
        <>
          <Button small kind="primary" label={b.download} onClick={() => engineStore.run(C.downloadRuntime)} />
          <Button small label={T.LOAD_FROM_FILE} tooltip={b.url || undefined} onClick={loadFromFile} />
        </>
      )}>
      <b>{b.head}</b> <span class={b.tone === 'error' ? 'selectable' : undefined}>{b.text}</span>
      {b.kind === 'downloading' && (
        <div class="engine-progress">
          <Progress value={b.pct} label={T.ENGINE_PROGRESS_LABEL} />
          <span class="muted">{b.progressText}</span>
        </div>
      )}
    </Banner>
  );
}
