// The restore screen of the AI round trip: an answer written about coded text goes in, the
// text with the real values comes out, marked piece by piece; beside it the saved matters, each
// of which can be forgotten. Restored text and values are never logged.
import { useEffect, useRef, useState } from 'preact/hooks';
import * as C from '../commands.js';
import * as T from '../texts.js';
import { dialog } from '../bridge.js';
import { rejectionText } from '../logic/format.js';
import { afterForget, matterDetail, pieceMark, restoreHeader, restoreMatterArg } from '../logic/restore.js';
import { Banner, Button, InfoButton } from './common.jsx';

function RestoredText({ pieces }) {
  return (
    <div class="restored-text selectable" tabIndex={0}>
      {pieces.map((piece, i) => {
        const { mark, title } = pieceMark(piece);
        if (!mark) return piece.text;
        return <mark key={i} class={`piece-${mark}`} data-mark={mark} title={title}>{piece.text}</mark>;
      })}
    </div>
  );
}

function ResultPanel({ result, notice, onCopy, onSave }) {
  const header = restoreHeader(result);
  return (
    <section class="island restore-panel result-panel" aria-labelledby="restore-result-title">
      <div class="restore-panel-head">
        <div class="restore-heading">
          <h2 id="restore-result-title" class="panel-title">{T.RESTORED_HEADING}</h2>
          <p class="result-summary">
            <span class="result-count">{header.count}</span>
            {header.unknown && <span class="result-unknown warn-text">{header.unknown}</span>}
          </p>
        </div>
        <div class="restore-actions">
          <Button small icon="copy" label={T.COPY} onClick={onCopy} />
          <Button small icon="save" label={T.SAVE_AS} onClick={onSave} />
        </div>
      </div>
      <RestoredText pieces={result.pieces || []} />
      <p class={'result-foot' + (notice ? ' has-notice' : '')} role="status">{notice || T.RESTORE_FOOTER}</p>
    </section>
  );
}

function MattersPanel({ matters, onForget }) {
  return (
    <aside class="island matters-panel" aria-labelledby="matters-title">
      <div class="panel-head">
        <div class="panel-title-line">
          <h2 id="matters-title" class="panel-title">{T.MATTERS_HEADING}</h2>
          <InfoButton label={T.MATTERS_INFO_LABEL}>{T.MATTERS_INFO}</InfoButton>
        </div>
      </div>
      <div class="matters-list">
        {matters && matters.length === 0 && <p class="matters-empty">{T.NO_MATTERS}</p>}
        {matters && matters.map((m) => (
          <div key={m.id} class="matter-row" data-matter-id={m.id}>
            <div class="matter-text">
              <div class="matter-name">{m.name}</div>
              <div class="matter-detail">{matterDetail(m)}</div>
            </div>
            <Button small class="btn-danger-text" label={T.FORGET} onClick={() => onForget(m)} />
          </div>
        ))}
      </div>
    </aside>
  );
}

export function RestoreScreen({ visible }) {
  const [answer, setAnswer] = useState('');
  const [choice, setChoice] = useState('');
  const [matters, setMatters] = useState(null);
  const [result, setResult] = useState(null);
  const [error, setError] = useState(null);
  const [notice, setNotice] = useState(null);
  const fileInput = useRef(null);
  // Every change of the answer and every Restore moves this on, so that an answer restored
  // from text the user has since changed, or from an older press, is dropped.
  const turn = useRef(0);
  const state = useRef({ choice, result });
  state.current = { choice, result };
  const gone = useRef(false);

  const fetchMatters = () => C.mattersList().then((list) => {
    if (gone.current) return;
    const listed = Array.isArray(list) ? list : [];
    setMatters(listed);
    // A matter that left the list can no longer be chosen.
    setChoice((c) => (c && !listed.some((m) => m.id === c) ? '' : c));
  }, (e) => !gone.current && setError(rejectionText(e)));

  useEffect(() => {
    fetchMatters();
    return () => {
      gone.current = true;
    };
  }, []);

  const replaceAnswer = (text) => {
    turn.current += 1;
    setAnswer(text);
    setResult(null);
  };

  const onOpenFile = (e) => {
    const input = e.currentTarget;
    const file = input.files && input.files[0];
    if (!file) return;
    file.text().then((text) => !gone.current && replaceAnswer(text),
      (err) => console.warn('Reading the chosen file failed:', err && err.name));
    // The same file can be chosen again.
    input.value = '';
  };

  const restore = () => {
    const mine = ++turn.current;
    setError(null);
    setNotice(null);
    C.restoreText(answer, restoreMatterArg(choice)).then((r) => {
      if (!gone.current && mine === turn.current) setResult(r);
    }, (e) => {
      if (gone.current || mine !== turn.current) return;
      setResult(null);
      setError(rejectionText(e));
    });
  };

  // Inside the click itself: WebKit writes to the clipboard only from a user's gesture.
  const copy = () => {
    if (!result) return;
    navigator.clipboard.writeText(result.text).then(() => !gone.current && setNotice(T.COPIED_NOTICE),
      (e) => console.warn('Copy failed:', e && e.name));
  };

  const save = async () => {
    if (!result) return;
    const text = result.text;
    const path = await dialog.save({ defaultPath: T.RESTORE_DEFAULT_NAME, filters: [T.TEXT_FILTER] })
      .catch((e) => {
        console.warn('The save dialog failed:', e);
        return null;
      });
    if (!path || gone.current) return;
    try {
      await C.restoreSave(path, text);
      if (!gone.current) setNotice(T.SAVED_NOTICE);
    } catch (e) {
      if (!gone.current) setError(rejectionText(e));
    }
  };

  const forget = async (matter) => {
    const yes = await dialog.confirm({
      message: T.forgetMessage(matter.name), title: T.forgetTitle(matter.name), kind: 'warning',
      okLabel: T.FORGET, cancelLabel: T.NO,
    }).catch((e) => {
      console.warn('The confirmation failed:', e);
      return false;
    });
    if (!yes || gone.current) return;
    try {
      await C.matterForget(matter.id);
    } catch (e) {
      if (!gone.current) setError(rejectionText(e));
      return;
    }
    if (gone.current) return;
    const next = afterForget(state.current, matter.id);
    setChoice(next.choice);
    if (next.result !== state.current.result) {
      turn.current += 1;
      setResult(next.result);
    }
    fetchMatters();
  };

  return (
    <section class="screen restore-screen" id="screen-restore" hidden={!visible} aria-labelledby="title-restore">
      <header class="screen-head">
        <div>
          <h1 id="title-restore" class="screen-title">{T.RESTORE_TITLE}</h1>
          <p class="screen-subtitle">{T.RESTORE_SUBTITLE}</p>
        </div>
      </header>
      <div class="restore-body" aria-label={T.RESTORE_TOOLTIP}>
        <div class="restore-main">
          <section class="island restore-panel answer-panel" aria-labelledby="restore-answer-title">
            <div class="restore-panel-head">
              <h2 id="restore-answer-title" class="panel-title">{T.RESTORE_ANSWER_HEADING}</h2>
              <div class="restore-actions">
                <select class="input matter-select" aria-label={T.RESTORE_MATTER_LABEL} value={choice}
                  onChange={(e) => setChoice(e.currentTarget.value)}>
                  <option value="">{T.FIND_THE_MATTER}</option>
                  {(matters || []).map((m) => <option key={m.id} value={m.id}>{m.name}</option>)}
                </select>
                <Button small icon="file" label={T.OPEN_FILE} class="open-answer"
                  onClick={() => fileInput.current && fileInput.current.click()} />
                <input ref={fileInput} type="file" class="answer-file" accept={T.ANSWER_ACCEPT}
                  tabIndex={-1} aria-hidden="true" onChange={onOpenFile} />
                <Button small kind="primary" label={T.RESTORE_BUTTON} class="restore-action"
                  disabled={answer.trim() === ''} onClick={restore} />
              </div>
            </div>
            <textarea class="answer-text" aria-label={T.ANSWER_LABEL} placeholder={T.ANSWER_PLACEHOLDER}
              spellcheck={false} value={answer} onInput={(e) => replaceAnswer(e.currentTarget.value)} />
          </section>
          {error && <Banner tone="error" class="restore-error selectable">{error}</Banner>}
          {result && <ResultPanel result={result} notice={notice} onCopy={copy} onSave={save} />}
        </div>
        <MattersPanel matters={matters} onForget={forget} />
      </div>
    </section>
  );
}
