// The five tools as the screens show them. Sidebar order, not the engines' order.
import { TOOL_TEXTS, FILE_TYPE_NAME } from '../texts.js';

export const TOOL_IDS = ['ocr', 'merge', 'split', 'compress', 'extract'];

const ICONS = { ocr: 'ocr', merge: 'merge', split: 'split', compress: 'compress', extract: 'text' };

// Columns between the file and the status, per tool.
const COLUMNS = {
  ocr: ['pages', 'sizeChange', 'redacted'],
  merge: ['files', 'mergePages', 'size'],
  split: ['pages', 'parts', 'size'],
  compress: ['compressSize'],
  extract: ['textPages', 'size', 'redacted'],
};

export const COLUMN_WIDTHS = {
  pages: '52px', sizeChange: '76px', size: '76px', redacted: '92px', files: '56px',
  mergePages: '60px', parts: '60px', compressSize: '150px', textPages: '84px',
};

export const NUMERIC_COLUMNS = new Set(['pages', 'sizeChange', 'size', 'files', 'mergePages', 'parts',
  'compressSize', 'textPages', 'redacted']);

export function toolDef(id) {
  return {
    id,
    ...TOOL_TEXTS[id],
    icon: ICONS[id],
    accept: { name: FILE_TYPE_NAME, extensions: ['pdf', 'PDF'] },
    columns: COLUMNS[id],
  };
}

// The row grid as room allows. "full": every track. "compact": the actions float over the row's
// right end instead of taking a track of their own, and the file and status give up some of their
// minimum. "narrow" (beside a side panel): the file and its status only. Status keeps less room
// than the file: its longest line is short, a path is not.
const LAYOUTS = {
  full: { file: 150, fileShare: 2.2, status: 190, actions: 128, toolColumns: true },
  compact: { file: 120, fileShare: 2.2, status: 150, actions: 0, toolColumns: true },
  narrow: { file: 64, fileShare: 1.3, status: 112, actions: 0, toolColumns: false },
};
const ROW_INSET = 8;
const CHECK = 20;

const toolWidth = (columns) => columns.reduce((sum, c) => sum + parseInt(COLUMN_WIDTHS[c], 10), 0);

export function gridTemplate(columns, fit = 'full') {
  const l = LAYOUTS[fit];
  return [`${CHECK}px`, `minmax(${l.file}px, ${l.fileShare}fr)`, ...(l.toolColumns ? columns.map((c) => COLUMN_WIDTHS[c]) : []),
    `minmax(${l.status}px, 1fr)`, ...(l.actions ? [`${l.actions}px`] : [])].join(' ');
}

/** The narrowest the row grid gets in a layout: every track at its minimum, and the row's left inset. */
export function gridMinWidth(columns, fit = 'full') {
  const l = LAYOUTS[fit];
  return ROW_INSET + CHECK + l.file + (l.toolColumns ? toolWidth(columns) : 0) + l.status + l.actions;
}

/** The roomiest layout whose grid fits a table `width` pixels wide. */
export function tableFit(columns, width) {
  return ['full', 'compact'].find((fit) => width >= gridMinWidth(columns, fit)) || 'narrow';
}
