// What each tool adds to the shared screen: its row action, summary addition, start check,
// list replacement and side panel. Columns are named in logic/tools.js and drawn by the table.
import * as T from '../texts.js';
import { savedText, sendTo } from '../logic/jobs.js';
import { editorPlacement, mergeStartCheck } from '../logic/merge.js';
import { GroupEditor, MergeSide } from './merge/GroupEditor.jsx';
import { ReviewButton } from './redaction/Review.jsx';

const sendToAction = (tool) => (job) => sendTo(tool, job);

function compressSummary(jobs, derived) {
  const saved = savedText(derived.saved.bytes, derived.saved.count);
  if (!saved) return null;
  return <span class="summary-saved">{T.SAVED}<b>{saved.size}</b>{saved.rest}</span>;
}

// Merge: one plain group's editor fills the list pane; otherwise the side panel holds the
// selected group's editor or the hint.
const mergePlugin = {
  startCheck: mergeStartCheck,
  listReplacement({ jobs, toast }) {
    if (editorPlacement(jobs) !== 'list') return null;
    return <GroupEditor key={jobs[0].id} job={jobs[0]} toast={toast} fill />;
  },
  sidePanel({ jobs, selected, toast }) {
    if (editorPlacement(jobs) !== 'side') return null;
    return <MergeSide selected={selected} toast={toast} />;
  },
};

// Bulk OCR and Extract text: the button that reviews what was hidden.
const redactionSummary = (jobs, derived, { openReview }) => <ReviewButton jobs={jobs} onOpen={openReview} />;

const PLUGINS = {
  ocr: { rowAction: sendToAction('ocr'), summary: redactionSummary },
  merge: mergePlugin,
  split: { rowAction: sendToAction('split') },
  compress: { summary: compressSummary },
  extract: { rowAction: sendToAction('extract'), summary: redactionSummary },
};

export function toolPlugin(tool) {
  return PLUGINS[tool] || {};
}
