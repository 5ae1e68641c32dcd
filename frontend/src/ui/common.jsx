// Small parts every screen uses: buttons, banners, progress bars, modals, the info popover
// and the toast stack.
import { createPortal } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState, useId } from 'preact/hooks';
import { Icon } from './Icon.jsx';
import * as T from '../texts.js';
import { popoverPlace } from '../logic/frame.js';

export function Button({ icon, label, tooltip, kind, small, iconOnly, class: cls, ...rest }) {
  const classes = ['btn', kind && `btn-${kind}`, small && 'btn-small', iconOnly && 'btn-icon', cls]
    .filter(Boolean).join(' ');
  return (
    <button type="button" class={classes} title={tooltip ?? (iconOnly ? label : undefined)}
      aria-label={iconOnly ? label : undefined} {...rest}>
      {icon && <Icon name={icon} size={small ? 14 : 16} />}
      {!iconOnly && label && <span>{label}</span>}
    </button>
  );
}

export function Banner({ tone = 'info', children, actions, class: cls }) {
  const role = tone === 'error' ? 'alert' : 'status';
  return (
    <div class={'banner' + (cls ? ' ' + cls : '')} role={role} data-tone={tone}>
      <Icon name={tone === 'error' || tone === 'warn' ? 'alert' : tone === 'ok' ? 'check' : 'info'} size={16} />
      <div class="banner-text">{children}</div>
      {actions && <div class="banner-actions">{actions}</div>}
    </div>
  );
}

export function Progress({ value, label, tone, class: cls, style }) {
  const v = Math.max(0, Math.min(100, value));
  return (
    <div class={'progress' + (cls ? ' ' + cls : '')} role="progressbar" aria-valuemin="0" aria-valuemax="100"
      aria-valuenow={Math.round(v)} aria-label={label} data-tone={tone} style={style}>
      <div class="progress-fill" style={{ width: `${v.toFixed(2)}%` }} />
    </div>
  );
}

const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/**
 * A modal window over a dimmed backdrop. It takes the focus when shown and gives it back when
 * it goes; Escape and a click beside it close it unless told otherwise.
 */
export function Modal({ title, onClose, escape = true, backdrop = true, size = 'small', class: cls,
  children, footer, headerActions }) {
  const ref = useRef(null);
  const titleId = useId();
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useLayoutEffect(() => {
    const before = document.activeElement;
    const box = ref.current;
    const first = box.querySelector('[data-autofocus]') || box;
    first.focus({ preventScroll: true });
    return () => {
      if (before && typeof before.focus === 'function' && document.contains(before)) {
        before.focus({ preventScroll: true });
      }
    };
  }, []);

  useEffect(() => {
    const onKey = (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        if (escape && closeRef.current) closeRef.current();
      } else if (e.key === 'Tab') {
        const items = Array.from(ref.current.querySelectorAll(FOCUSABLE));
        if (items.length === 0) return;
        const at = items.indexOf(document.activeElement);
        if (e.shiftKey && at <= 0) {
          e.preventDefault();
          items[items.length - 1].focus();
        } else if (!e.shiftKey && at === items.length - 1) {
          e.preventDefault();
          items[0].focus();
        }
      }
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, [escape]);

  const onBackdrop = (e) => {
    if (e.target === e.currentTarget && backdrop && closeRef.current) closeRef.current();
  };
  return (
    <div class="backdrop" onMouseDown={onBackdrop}>
      <div ref={ref} class={`modal modal-${size}` + (cls ? ' ' + cls : '')} role="dialog" aria-modal="true"
        aria-labelledby={titleId} tabIndex={-1}>
        <div class="modal-head">
          <h2 id={titleId} class="modal-title">{title}</h2>
          {headerActions}
        </div>
        <div class="modal-body">{children}</div>
        {footer && <div class="modal-foot">{footer}</div>}
      </div>
    </div>
  );
}

const POPOVER_WIDTH = 260;

/** The round "i" button and its popover: hover opens, a click pins it. */
export function InfoButton({ label = T.MORE_INFO, children }) {
  const [open, setOpen] = useState(false);
  const [pinned, setPinned] = useState(false);
  const [pos, setPos] = useState(null);
  const button = useRef(null);
  const pop = useRef(null);
  const height = useRef(80);

  const place = () => {
    if (!button.current) return;
    setPos(popoverPlace(button.current.getBoundingClientRect(), POPOVER_WIDTH, height.current,
      window.innerWidth, window.innerHeight));
  };

  useLayoutEffect(() => {
    if (!open) return;
    const el = pop.current;
    if (el && typeof el.showPopover === 'function' && !el.matches(':popover-open')) el.showPopover();
    if (el && el.offsetHeight && el.offsetHeight !== height.current) {
      height.current = el.offsetHeight;
      place();
    }
  });

  useLayoutEffect(() => {
    if (!pinned) return;
    const close = () => {
      setPinned(false);
      setOpen(false);
    };
    const onDown = (e) => {
      if (button.current && button.current.contains(e.target)) return;
      if (pop.current && pop.current.contains(e.target)) return;
      close();
    };
    const onKey = (e) => {
      if (e.key === 'Escape') close();
    };
    document.addEventListener('pointerdown', onDown, true);
    document.addEventListener('keydown', onKey, true);
    window.addEventListener('scroll', close, true);
    return () => {
      document.removeEventListener('pointerdown', onDown, true);
      document.removeEventListener('keydown', onKey, true);
      window.removeEventListener('scroll', close, true);
    };
  }, [pinned]);

  const show = () => {
    place();
    setOpen(true);
  };
  const onClick = () => {
    if (pinned) {
      setPinned(false);
      setOpen(false);
    } else {
      show();
      setPinned(true);
    }
  };
  return (
    <>
      <button ref={button} type="button" class="info-btn" aria-label={label} aria-expanded={open}
        onClick={onClick} onPointerEnter={() => !pinned && show()}
        onPointerLeave={() => !pinned && setOpen(false)}>
        <span aria-hidden="true">i</span>
      </button>
      {open && pos && createPortal(
        <div ref={pop} class="popover" popover="manual" role="tooltip"
          style={{ left: `${pos.left}px`, top: `${pos.top}px`, width: `${POPOVER_WIDTH}px` }}>
          {children}
        </div>,
        document.body)}
    </>
  );
}

export function Toasts({ toasts }) {
  return (
    <div class="toasts" aria-live="polite">
      {toasts.map((t) => (
        <div key={t.id} class="toast" data-tone={t.tone} role={t.tone === 'error' ? 'alert' : 'status'}>
          <Icon name={t.tone === 'error' || t.tone === 'warn' ? 'alert' : t.tone === 'ok' ? 'check' : 'info'}
            size={16} />
          <span class="toast-text">{t.text}</span>
        </div>
      ))}
    </div>
  );
}

export const TOAST_MS = 5000;

/** A screen's toasts: each leaves 5 s after it came. */
export function useToasts() {
  const [toasts, setToasts] = useState([]);
  const timers = useRef(new Set());
  useEffect(() => () => {
    for (const t of timers.current) clearTimeout(t);
  }, []);
  const push = (text, tone = 'info') => {
    const id = Date.now() + Math.random();
    setToasts((list) => [...list, { id, text: String(text), tone }]);
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setToasts((list) => list.filter((t) => t.id !== id));
    }, TOAST_MS);
    timers.current.add(timer);
  };
  return [toasts, push];
}
