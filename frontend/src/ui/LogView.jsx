// One job's log in a modal: fetched when it opens, every second while the job is active, and
// once more after it stopped.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import * as C from '../commands.js';
import * as T from '../texts.js';
import { fileName } from '../logic/format.js';
import { isActive, logLineKind } from '../logic/jobs.js';
import { logPollDecision } from '../logic/screen.js';
import { Banner, Button, Modal } from './common.jsx';

export const LOG_POLL_MS = 1000;

export function LogView({ tool, job, onClose }) {
  const [lines, setLines] = useState(null);
  const box = useRef(null);
  const active = isActive(job);
  const wasActive = useRef(active);
  const gone = useRef(false);

  const fetchLog = () => C.jobLog(tool, job.id).then((l) => {
    if (!gone.current && Array.isArray(l)) setLines(l);
  }, (e) => console.warn('Job log failed:', e));

  useEffect(() => {
    fetchLog();
    return () => {
      gone.current = true;
    };
  }, []);

  useEffect(() => {
    const step = logPollDecision(wasActive.current, active);
    wasActive.current = active;
    if (active) {
      const timer = setInterval(fetchLog, LOG_POLL_MS);
      return () => clearInterval(timer);
    }
    if (step.fetch) fetchLog();
    return undefined;
  }, [active]);

  const count = lines ? lines.length : 0;
  useLayoutEffect(() => {
    if (box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [count]);

  const copy = () => {
    const text = (lines || []).join('\n');
    navigator.clipboard.writeText(text).catch((e) => console.warn('Copy failed:', e));
  };

  return (
    <Modal title={fileName(job.input)} size="log" class="log-view" onClose={onClose}
      headerActions={<div class="modal-head-actions">
        <Button small icon="copy" label={T.COPY} onClick={copy} />
        <Button iconOnly small icon="x" label={T.CLOSE} onClick={onClose} data-autofocus />
      </div>}>
      {job.message && (
        <Banner tone={job.status === 'failed' ? 'error' : 'info'} class="selectable">{job.message}</Banner>
      )}
      <div ref={box} class="log-box selectable" tabIndex={0}>
        {lines && lines.length > 0 ? lines.map((line, i) => (
          <div key={i} class={'log-line log-' + logLineKind(line)}>{line}</div>
        )) : lines ? <div class="log-empty">{T.NO_LOG}</div> : null}
      </div>
    </Modal>
  );
}
