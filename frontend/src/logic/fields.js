// What a number field sends: rounded to a whole number, then its rule for empty or 0, then its
// lower bound. A fraction or a text never reaches the engine, which would refuse it.

export function wholeNumber(raw, { min, whenEmptyOrZero }) {
  const text = String(raw ?? '').trim();
  let n = text === '' ? NaN : Math.round(Number(text));
  if (!Number.isFinite(n) || n === 0) n = whenEmptyOrZero;
  return Math.max(min, n);
}

// The Performance section: label key, settings key, input bounds and what empty or 0 gives.
export const PERFORMANCE_FIELDS = [
  { key: 'parallelFiles', min: 1, max: 64, whenEmptyOrZero: 1 },
  { key: 'jobsPerFile', min: 1, max: 64, whenEmptyOrZero: 1, only: 'ocr' },
  { key: 'maxRetries', min: 0, max: 10, whenEmptyOrZero: 0 },
  { key: 'stallTimeoutMin', min: 0, max: 600, whenEmptyOrZero: 0 },
];
