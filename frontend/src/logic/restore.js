// The restore screen's texts and rules: the result's header line, how each piece of a restored
// text is marked, a matter's row in the list, and what a forget leaves of the screen's state.
import * as T from '../texts.js';
import { countNoun, formatCount } from './format.js';

/** Each code once, in the order it first appears. */
export function distinctCodes(codes) {
  return [...new Set(codes || [])];
}

/**
 * The line under "Restored": {count} ("3 codes from Acme") and {unknown}, the warning part
 * (" · not in this matter: PAN_9, Email_4"), or null when every code was known.
 */
export function restoreHeader(result) {
  const count = T.restoredFrom(countNoun(result.restored, 'code'), result.matter ? result.matter.name : '');
  const unknown = distinctCodes(result.unknown);
  return { count, unknown: unknown.length > 0 ? T.NOT_IN_MATTER + unknown.join(', ') : null };
}

/**
 * How a piece is shown: {mark} "value" or "unknown" (two different highlights) or null for
 * plain text, and its tooltip.
 */
export function pieceMark(piece) {
  if (piece.type === 'value') return { mark: 'value', title: piece.code };
  if (piece.type === 'unknown') return { mark: 'unknown', title: T.NO_SUCH_CODE };
  return { mark: null, title: null };
}

/** A millisecond time as a date in the user's locale (`options` for tests). */
export function localDate(ms, locale, options) {
  return new Date(ms).toLocaleDateString(locale, options);
}

/** The line under a matter's name: files, then its kinds when it has any, then when last used. */
export function matterDetail(matter, date = localDate(matter.lastUsed)) {
  let text = countNoun(matter.files, 'file');
  const kinds = Object.entries(matter.kinds || {});
  if (kinds.length > 0) {
    text += ' · ' + kinds.map(([kind, n]) => `${formatCount(n)} ${T.KIND_NAMES[kind] ?? kind}`).join(', ');
  }
  return text + T.LAST_USED + date;
}

/**
 * What a forgotten matter leaves: the select goes back to "Find the matter" when it chose it,
 * and a result restored from it is dropped. Anything else stays as it was.
 */
export function afterForget({ choice, result }, id) {
  return {
    choice: choice === id ? '' : choice,
    result: result && result.matter && result.matter.id === id ? null : result,
  };
}

/** The matter id `restore_text` gets: the chosen one, or null (never "") for the automatic choice. */
export function restoreMatterArg(choice) {
  return choice ? choice : null;
}
