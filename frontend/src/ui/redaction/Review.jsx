// The review of what was hidden in finished files, with the PDF log's save, and the summary
// line's button that opens it. It shows kinds, counts and pages only, never a value.
import { useState } from 'preact/hooks';
import * as C from '../../commands.js';
import { dialog } from '../../bridge.js';
import * as T from '../../texts.js';
import { fileName, formatCount, rejectionText } from '../../logic/format.js';
import {
  defaultLogPath, entrySection, reviewEntries, reviewSummary, reviewTitle, savedAtText, tagTable,
} from '../../logic/redaction.js';
import { Banner, Button, Modal } from '../common.jsx';

export function ReviewButton({ jobs, onOpen }) {
  const entries = reviewEntries(jobs);
  if (entries.length === 0) return null;
  return (
    <Button small icon="shield" class="review-button" label={T.reviewRedactions(formatCount(entries.length))}
      tooltip={T.REVIEW_TOOLTIP} onClick={() => onOpen(entries.map((j) => j.id))} />
  );
}

function Entry({ job, onError }) {
  const s = entrySection(job);
  return (
    <section class="review-entry">
      <div class="review-entry-head">
        <b class="review-entry-name" title={s.path}>{s.name}</b>
        <span class="muted review-entry-line">{s.line}</span>
        {s.output && (
          <Button small label={T.OPEN} tooltip={T.OPEN_REDACTED} class="review-open"
            onClick={() => C.openPath(s.output).catch((e) => onError(rejectionText(e)))} />
        )}
      </div>
      {s.nothing && <div class="warn-text review-warning">{T.NOTHING_FOUND_FILE}</div>}
      {s.unread && <div class="warn-text review-warning">{s.unread}</div>}
      {s.items.length > 0 && (
        <table class="review-table">
          <thead>
            <tr>
              <th>{T.COL_TYPE}</th>
              <th class="num">{T.COL_FOUND}</th>
              <th class="num" title={T.COL_DIFFERENT_TOOLTIP}>{T.COL_DIFFERENT}</th>
              <th>{T.COL_PAGES}</th>
              <th>{T.COL_HIDDEN_AS}</th>
            </tr>
          </thead>
          <tbody>
            {s.items.map((item, i) => (
              <tr key={i}>
                <td>{item.name}</td>
                <td class="num">{item.count}</td>
                <td class="num">{item.distinct}</td>
                <td>{item.pages}</td>
                <td>{item.how}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

export function ReviewModal({ tool, jobs, onClose }) {
  const [outcome, setOutcome] = useState(null);
  const entries = reviewEntries(jobs);
  const summary = reviewSummary(entries);
  const tags = entries.length > 1 && summary.items > 0 ? tagTable(entries) : null;

  const save = async () => {
    let path;
    try {
      path = await dialog.save({ defaultPath: defaultLogPath(entries),
        filters: [{ name: T.PDF_FILTER_NAME, extensions: ['pdf'] }] });
    } catch (e) {
      setOutcome({ error: rejectionText(e) });
      return;
    }
    if (typeof path !== 'string' || !path) return;
    try {
      await C.saveRedactionReport(tool, entries.map((j) => j.id), path, savedAtText(new Date()));
      setOutcome({ saved: path });
    } catch (e) {
      setOutcome({ error: rejectionText(e) });
    }
  };
  const reveal = () => C.revealPath(outcome.saved).catch((e) => setOutcome({ error: rejectionText(e) }));

  return (
    <Modal title={reviewTitle(entries)} size="review" class="review" onClose={onClose}
      headerActions={<div class="modal-head-actions">
        <Button small kind="primary" icon="save" label={T.SAVE_PDF_LOG} disabled={entries.length === 0}
          onClick={save} />
        <Button iconOnly small icon="x" label={T.CLOSE} onClick={onClose} data-autofocus />
      </div>}>
      {outcome && outcome.saved && (
        <Banner tone="info" class="review-outcome">
          {T.savedLog(fileName(outcome.saved))}{' '}
          <button type="button" class="link" onClick={reveal}>{T.SHOW_IN_FOLDER}</button>
        </Banner>
      )}
      {outcome && outcome.error && <Banner tone="error" class="review-outcome selectable">{outcome.error}</Banner>}
      <div class="review-scroll">
        <p class="review-summary">{summary.body}</p>
        {summary.nothing && <Banner tone="error" class="review-banner">{summary.nothing}</Banner>}
        {summary.unread && <Banner tone="error" class="review-banner">{summary.unread}</Banner>}
        {tags && (
          <table class="review-table review-tags">
            <thead>
              <tr><th>{T.COL_TYPE}</th><th class="num">{T.COL_FOUND}</th><th class="num">{T.COL_FILES}</th></tr>
            </thead>
            <tbody>
              {tags.map((row) => (
                <tr key={row.tag}>
                  <td>{row.name}</td>
                  <td class="num">{formatCount(row.found)}</td>
                  <td class="num">{formatCount(row.files)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
        {entries.map((job) => <Entry key={job.id} job={job} onError={(text) => setOutcome({ error: text })} />)}
      </div>
    </Modal>
  );
}
