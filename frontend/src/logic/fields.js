// What a number field sends: rounded to a whole number, then its rule for empty or 0, then its
// lower bound. A fraction or a text never reaches the engine, which would refuse it.

// The engine reads these keys as unsigned 32-bit integers and refuses anything larger, so a
// long run of typed digits is held at that limit rather than silently refused.
const U32_MAX = 4294967295;

export function wholeNumber(raw, { min, whenEmptyOrZero, max = U32_MAX }) {
  const text = String(raw ?? '').trim();
  let n = text === '' ? NaN : Math.round(Number(text));
  if (!Number.isFinite(n) || n === 0) n = whenEmptyOrZero;
  return Math.min(max, Math.max(min, n));
}

// The Performance section: label key, settings key, input bounds and what empty or 0 gives.
// The upper bounds are the inputs' own; the engine limits what it must.
export const PERFORMANCE_FIELDS = [
  { key: 'parallelFiles', min: 1, max: 64, whenEmptyOrZero: 1 },
  { key: 'jobsPerFile', min: 1, max: 64, whenEmptyOrZero: 1, only: 'ocr' },
  { key: 'maxRetries', min: 0, max: 10, whenEmptyOrZero: 0 },
  { key: 'stallTimeoutMin', min: 0, max: 600, whenEmptyOrZero: 0 },
];

// Compress's Custom fields: empty, no number or 0 gives the preset's value, then the input's
// bounds hold both ways.
export const COMPRESS_FIELDS = {
  targetDpi: { min: 36, max: 600, whenEmptyOrZero: 150, clamp: true },
  jpegQuality: { min: 10, max: 95, whenEmptyOrZero: 75, clamp: true },
};

// "Pages per file": empty, no number or 0 gives 1; never below 1.
export const PAGES_PER_FILE_FIELD = { min: 1, whenEmptyOrZero: 1 };

/** The value a number field sends for the text typed into it. */
export function fieldValue(raw, field) {
  return wholeNumber(raw, {
    min: field.min, whenEmptyOrZero: field.whenEmptyOrZero, max: field.clamp ? field.max : U32_MAX,
  });
}
