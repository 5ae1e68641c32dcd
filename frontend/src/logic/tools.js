// The five tools as the screens show them. Sidebar order, not the engines' order.
import { TOOL_TEXTS, FILE_TYPE_NAME } from '../texts.js';

export const TOOL_IDS = ['ocr', 'merge', 'split', 'compress', 'extract'];

const ICONS = { ocr: 'ocr', merge: 'merge', split: 'split', compress: 'compress', extract: 'text' };

// Columns between the file and the status, per tool.
const COLUMNS = {
  ocr: ['pages', 'sizeChange'],
  merge: ['files', 'mergePages', 'size'],
  split: ['pages', 'parts', 'size'],
  compress: ['compressSize'],
  extract: ['textPages', 'size'],
};

export const COLUMN_WIDTHS = {
  pages: '52px', sizeChange: '76px', size: '76px', redacted: '92px', files: '56px',
  mergePages: '60px', parts: '60px', compressSize: '150px', textPages: '84px',
};

export const NUMERIC_COLUMNS = new Set(['pages', 'sizeChange', 'size', 'files', 'mergePages', 'parts',
  'compressSize', 'textPages']);

export function toolDef(id) {
  return {
    id,
    ...TOOL_TEXTS[id],
    icon: ICONS[id],
    accept: { name: FILE_TYPE_NAME, extensions: ['pdf', 'PDF'] },
    columns: COLUMNS[id],
  };
}

export function gridTemplate(columns) {
  return ['20px', 'minmax(150px, 1.4fr)', ...columns.map((c) => COLUMN_WIDTHS[c]),
    'minmax(190px, 1.3fr)', '128px'].join(' ');
}

/** The narrowest the row grid gets: every track at its minimum, and the row's left inset. */
export function gridMinWidth(columns) {
  return 8 + 20 + 150 + columns.reduce((sum, c) => sum + parseInt(COLUMN_WIDTHS[c], 10), 0) + 190 + 128;
}
