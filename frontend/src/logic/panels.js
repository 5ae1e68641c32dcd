// What the settings panels derive from the settings they are given: the Save to choices, the
// OCR language chips, the OCR suffix that follows redaction, and the page-range check's line.
// Every change is a whole new settings object; nothing here edits what it is given.
import { LANGUAGE_NAMES, rangesCount, SUFFIX_PLACEHOLDERS } from '../texts.js';
import { countNoun } from './format.js';

/** The settings with one or more keys replaced: the whole object, never a part of it. */
export function withKeys(settings, changes) {
  return { ...settings, ...changes };
}

// Which Save to modes each tool offers, in their order.
const MODES = {
  ocr: ['suffix', 'folder', 'replace'],
  compress: ['suffix', 'folder', 'replace'],
  extract: ['suffix', 'folder'],
  split: ['suffix', 'folder'],
  merge: ['suffix', 'folder'],
};

/** The Save to modes offered: OCR cannot replace its input while it redacts. */
export function saveToModes(tool, settings) {
  const modes = MODES[tool] || ['suffix', 'folder'];
  if (tool === 'ocr' && settings && settings.redact && settings.redact.enabled) {
    return modes.filter((m) => m !== 'replace');
  }
  return modes;
}

/** The placeholder of the "Name ends with" field; none means the tool has no such field. */
export function suffixPlaceholder(tool) {
  return SUFFIX_PLACEHOLDERS[tool] ?? null;
}

/** Whether an output folder is chosen: an empty path counts as none. */
export function hasOutputDir(settings) {
  return typeof settings.outputDir === 'string' && settings.outputDir !== '';
}

/**
 * What choosing "Another folder" does: with a folder it only sets the mode; without one it needs
 * the folder dialog first ({dialog: true}), whose answer then goes to `folderChosen`.
 */
export function chooseFolderMode(settings) {
  if (hasOutputDir(settings)) return { dialog: false, settings: withKeys(settings, { outputMode: 'folder' }) };
  return { dialog: true, settings: null };
}

/** The folder dialog's answer: a chosen folder sets folder and mode together; a cancel nothing. */
export function folderChosen(settings, chosen) {
  if (typeof chosen !== 'string' || chosen === '') return null;
  return withKeys(settings, { outputDir: chosen, outputMode: 'folder' });
}

export function languageName(code) {
  return Object.prototype.hasOwnProperty.call(LANGUAGE_NAMES, code) ? LANGUAGE_NAMES[code] : code;
}

/**
 * The language chips: the runtime's installed languages in their order, then the selected ones
 * that are not installed. Without runtime information nothing is known to be missing.
 */
export function languageChips(installed, selected) {
  const known = Array.isArray(installed);
  const have = known ? installed : [];
  const chosen = Array.isArray(selected) ? selected : [];
  const codes = [...have, ...chosen.filter((c) => !have.includes(c))];
  return codes.filter((c, i) => codes.indexOf(c) === i).map((code) => ({
    code,
    name: languageName(code),
    selected: chosen.includes(code),
    missing: known && !have.includes(code),
  }));
}

/** The languages after a click on a chip, or null when the click is refused (the last one). */
export function toggleLanguage(selected, code) {
  const chosen = Array.isArray(selected) ? selected : [];
  if (!chosen.includes(code)) return [...chosen, code];
  const left = chosen.filter((c) => c !== code);
  return left.length === 0 ? null : left;
}

const OCR_SUFFIX = '_ocr';
const REDACTED_SUFFIX = '_redacted';

/**
 * OCR's Save to follows redaction: turning it on makes an exact "_ocr" suffix "_redacted" and
 * leaves replace mode; turning it off gives back "_ocr" for an exact "_redacted" only, and never
 * brings back replace mode. `settings` already holds the new redact object.
 */
export function switchOcrSuffix(previousRedact, nextRedact, settings) {
  const was = Boolean(previousRedact && previousRedact.enabled);
  const now = Boolean(nextRedact && nextRedact.enabled);
  const out = withKeys(settings, { redact: nextRedact });
  if (was === now) return out;
  if (now) {
    if (out.suffix === OCR_SUFFIX) out.suffix = REDACTED_SUFFIX;
    if (out.outputMode === 'replace') out.outputMode = 'suffix';
  } else if (out.suffix === REDACTED_SUFFIX) {
    out.suffix = OCR_SUFFIX;
  }
  return out;
}

/** Whether "Straighten tilted pages" can be used: not while existing OCR is redone. */
export function deskewAvailable(settings) {
  return settings.mode !== 'redo';
}

/**
 * The page-range check: every text is sent to `validate`, and only the answer for the text that
 * is still current is kept; `onAnswer` gets {count} or {error}. An answer for a text changed
 * since is dropped, whatever order the answers come in.
 */
export function createRangeCheck(validate, onAnswer) {
  let current = null;
  return {
    check(text) {
      current = text;
      Promise.resolve()
        .then(() => validate(text))
        .then(
          (count) => current === text && onAnswer({ count: Number(count) }),
          (error) => current === text && onAnswer({ error: typeof error === 'string' ? error : String(error) }),
        );
    },
    /** Answers still on their way are dropped from now on. */
    forget() {
      current = null;
    },
  };
}

/** The line under the range field: the parser's sentence, or the count (0 before any answer). */
export function rangesLine(answer) {
  if (answer && typeof answer.error === 'string') return { invalid: true, text: answer.error };
  const count = answer && Number.isFinite(answer.count) ? answer.count : 0;
  return { invalid: false, count, text: rangesCount(countNoun(count, 'file')) };
}
