// What each tool adds to the shared screen: its row action, summary addition, start check,
// list replacement and side panel. Columns are named in logic/tools.js and drawn by the table.
import * as T from '../texts.js';
import { savedText, sendTo } from '../logic/jobs.js';

const sendToAction = (tool) => (job) => sendTo(tool, job);

function compressSummary(jobs, derived) {
  const saved = savedText(derived.saved.bytes, derived.saved.count);
  if (!saved) return null;
  return <span class="summary-saved">{T.SAVED}<b>{saved.size}</b>{saved.rest}</span>;
}

const PLUGINS = {
  ocr: { rowAction: sendToAction('ocr') },
  merge: {},
  split: { rowAction: sendToAction('split') },
  compress: { summary: compressSummary },
  extract: { rowAction: sendToAction('extract') },
};

export function toolPlugin(tool) {
  return PLUGINS[tool] || {};
}
