// Every text the page shows, as the product writes it. Platform words are one constant each,
// so that another desktop changes one line.

export const PRODUCT = 'Keslo PDF Tools';

// Platform words.
export const FILE_BROWSER = 'Files';
export const WASTE_BASKET = 'Trash';
export const MOD_KEY = 'Ctrl';

export const CANCELLED = 'Cancelled';

// Sidebar.
export const SECTION_TOOLS = 'Tools';
export const SECTION_ROUND_TRIP = 'AI round trip';
export const RESTORE_LABEL = 'Restore';
export const RESTORE_TOOLTIP = 'Restore an AI answer';
export const RUNNING = 'Running';
export const PAUSED = 'Paused';
export const ringTooltip = (state, pct) =>
  `${state === 'paused' ? PAUSED : RUNNING} · ${Math.round(pct * 100)}%`;
export const failedDotTooltip = (n) => `${n} failed`;

// Update card.
export const updateTitle = (version) => `Version ${version} is available`;
export const UPDATE_INSTALLING = 'Installing…';
export const UPDATE_DOWNLOADING = 'Downloading…';
export const updateDownloadingPct = (p) => `Downloading… ${p}%`;
export const updateYouHave = (current) => `You have ${current}.`;
export const RESTART_APP = 'Restart app';
export const TRY_AGAIN = 'Try again';
export const UPDATE_AND_RESTART = 'Update & restart';
export const LATER = 'Later';
export const UPDATE_BUSY_TITLE = 'OCR is still running';
export const UPDATE_BUSY_TEXT =
  'Updating restarts the app. Files in progress start over after the update, and queued files are kept.';
export const NOT_NOW = 'Not now';
export const UPDATE_ANYWAY = 'Update anyway';
export const INSTALL_FAILED_PREFIX = 'Install failed';

// Usage data.
export const USAGE_CARD_TITLE = 'Share usage data?';
export const USAGE_CARD_TEXT = 'Anonymous counts only. File names and contents are never sent.';
export const USAGE_WHATS_SENT = "What's sent?";
export const USAGE_SHARE = 'Share';
export const USAGE_NO_THANKS = 'No thanks';
export const USAGE_ITEM = 'Usage data';
export const ON = 'On';
export const OFF = 'Off';
export const USAGE_DIALOG_TITLE = 'Anonymous usage data';
export const USAGE_DIALOG_INTRO =
  'When this is on, the app sends some data to understand how the product is used and can be improved:';
export const USAGE_DIALOG_ITEM_TOOLS =
  'Which tools are used, whether files succeed, and rough file counts, page counts and durations.';
export const USAGE_DIALOG_ITEM_APP = 'The app version and the operating system.';
export const USAGE_DIALOG_NEVER =
  "File names, folders, document contents, redacted text and error messages are never sent. There's no identifier, so nothing can be linked back to you or this computer.";
export const USAGE_DIALOG_CHECKBOX = 'Share anonymous usage data';
export const CLOSE = 'Close';

// OCR-engine banner.
export const ENGINE_NOT_AVAILABLE = 'Processing engine not available.';
export const engineDownloadingHead = (size) => `Downloading the OCR engine (${size})`;
export const ENGINE_FAILED_HEAD = 'The OCR engine didn’t download.';
export const engineNeededHead = (size) => `The OCR engine (${size}) needs downloading.`;
export const ENGINE_DOWNLOADING_TEXT =
  'This happens once, after installing or updating. Your files stay on this computer.';
export const ENGINE_NEEDED_TEXT = 'It’s needed once, after installing or updating.';
export const ENGINE_PROGRESS_LABEL = 'Downloading the OCR engine';
export const ENGINE_UNPACKING = 'Checking and unpacking…';
export const percent = (p) => `${p}%`;
export const CANCEL = 'Cancel';
export const DOWNLOAD = 'Download';
export const LOAD_FROM_FILE = 'Load from a file…';
export const ENGINE_FILTER_NAME = 'OCR engine';

// Quit confirmation.
export const QUIT_TITLE = 'Files are still being processed';
export const QUIT_TEXT =
  'Files in progress will be restarted next time you open the app. Queued files are kept.';
export const KEEP_WORKING = 'Keep working';
export const QUIT_ANYWAY = 'Quit anyway';

// Info popover.
export const MORE_INFO = 'More info';
export const aboutLabel = (name) => `About ${name}`;

// Tools.
export const TOOL_TEXTS = {
  ocr: {
    title: 'Bulk OCR',
    subtitle: 'Make scanned PDFs searchable',
    empty:
      'Folders are scanned recursively. Hundreds of files are fine — the queue survives pauses, errors and restarts.',
  },
  merge: {
    title: 'Merge',
    subtitle: 'Combine PDFs into one',
    empty:
      'Files are merged in name order; drag to reorder. To make one merged PDF per folder, choose it in Settings.',
  },
  split: {
    title: 'Split',
    subtitle: 'Cut PDFs into smaller files',
    empty:
      'Split every few pages, by page ranges, page by page, or at each bookmark. Originals are never changed.',
  },
  compress: {
    title: 'Compress',
    subtitle: 'Make PDFs smaller',
    empty: 'Scans and image-heavy PDFs shrink the most. A file is never replaced by a bigger one.',
  },
  extract: {
    title: 'Extract text',
    subtitle: 'Save the text of PDFs as .txt files',
    empty: 'Each PDF\'s text is saved as a .txt file. Scanned PDFs need Bulk OCR first.',
  },
};
export const FILE_TYPE_NAME = 'PDF';
export const DROP_HEADING = 'Drop PDFs or folders here';
export const dropToAdd = (typeName) => `Drop to add ${typeName}s`;

// Tool screen header and toolbar.
export const SETTINGS = 'Settings';
export const ADD_FILES = 'Add files';
export const ADD_FOLDER = 'Add folder';
export const PAUSE = 'Pause';
export const PAUSE_TOOLTIP = 'Suspend all work immediately';
export const RESUME = 'Resume';
export const START = 'Start';
export const STOP = 'Stop';
export const STOP_TOOLTIP = 'Stop processing; files in progress go back to the queue';
export const RETRY_FAILED = 'Retry failed';
export const CLEAR_FINISHED = 'Clear finished';
export const CLEAR_ALL = 'Clear all';
export const CLEAR_ALL_TOOLTIP = 'Remove every file that is not being processed';

// Banners.
export const QUEUE_PAUSED = 'Queue paused:';
export const waitingBefore = (count) => `${count} waiting from your last session. Press `;
export const WAITING_AFTER = ' to continue.';

// Summary.
export const SUMMARY_FILES = ' files';
export const PILL_PAUSED = 'paused';
export const PILL_PROCESSING = 'processing';
export const pillFailed = (n) => `${n} failed`;
export const timeLeft = (duration) => `~${duration} left`;
export const SAVED = 'Saved ';
export const across = (count) => ` across ${count}`;

// Filters and selection.
export const FILTER_LABELS = {
  all: 'All',
  queued: 'Queued',
  active: 'Processing',
  done: 'Done',
  failed: 'Failed',
  skipped: 'Skipped',
};
export const FILTER_PLACEHOLDER = 'Filter by name…';
export const selectedCount = (n) => `${n} selected`;
export const PROCESS_NEXT = 'Process next';
export const RE_RUN = 'Re-run';
export const REMOVE = 'Remove';
export const CLEAR_SELECTION = 'Clear selection';
export const ESC = 'Esc';

// Toasts.
export const QUEUE_FINISHED = 'Queue finished — ';
export const ADDED = 'Added ';
export const alreadyInList = (n) => `${n} already in list`;
export const notOfType = (n, typeName) => `${n} not ${typeName}s`;

// Job table.
export const SELECT_ALL = 'Select all';
export const DESELECT_ALL = 'Deselect all';
export const COLUMN_FILE = 'File';
export const COLUMN_STATUS = 'Status';
export const NO_MATCH = 'No files match this filter.';
export const selectRow = (name) => `Select ${name}`;
export const STATUS_LABELS = {
  queued: 'Queued',
  running: 'Processing',
  paused: 'Paused',
  done: 'Done',
  skipped: 'Skipped',
  failed: 'Failed',
  cancelled: 'Cancelled',
};
export const STARTING = 'Starting…';
export const tryN = (n) => `try ${n}`;
export const SEE_LOG_FOR_WARNINGS = 'See log for warnings';
export const COLUMN_HEADERS = {
  pages: 'Pages',
  size: 'Size',
  files: 'Files',
  parts: 'Parts',
  textPages: 'Text pages',
  redacted: 'Redacted',
};
export const withoutTextTooltip = (n) =>
  `${n} page${n === 1 ? '' : 's'} without text — OCR them first`;
export const WARNING_MARK = ' ⚠';
export const OPEN = 'Open';
export const showIn = (browser) => `Show in ${browser}`;
export const RETRY = 'Retry';
export const LOG = 'Log';
export const REMOVE_FROM_LIST = 'Remove from list';
export const SEND_TO_COMPRESS = 'Send to Compress';
export const SEND_TO_OCR = 'Send to Bulk OCR';
export const SEND_PARTS_TO_MERGE = 'Send the parts to Merge';

// Job log.
export const COPY = 'Copy';
export const NO_LOG = 'No log output (logs are kept for this session only).';

// Settings panel frame.
export const HIDE_SETTINGS = 'Hide settings';
export const LOCKED_NOTE = 'Changes apply to files that start next.';
export const ADVANCED_OPTIONS = 'Advanced options';
export const PERFORMANCE = 'Performance';
export const FILES_AT_ONCE = 'Files at once';
export const FILES_AT_ONCE_INFO =
  'How many files are processed in parallel. All tools share the computer\'s CPU, so running tools may wait for each other.';
export const THREADS_PER_FILE = 'Threads per file';
export const THREADS_PER_FILE_INFO =
  'CPU threads each file may use. Files × threads should roughly match your CPU core count.';
export const AUTO_RETRY = 'Auto-retry';
export const AUTO_RETRY_INFO =
  'How many times a file is retried after a temporary failure, such as a crash or a stall.';
export const STALL_TIMEOUT = 'Stall timeout (min)';
export const STALL_TIMEOUT_INFO =
  'A file is stopped if it makes no progress for this many minutes. Paused time doesn\'t count. 0 turns this off.';

// Restore screen.
export const RESTORE_TITLE = 'Restore';
export const RESTORE_SUBTITLE = 'Put the real values back into an AI tool’s answer';
export const RESTORE_ANSWER_HEADING = 'AI answer';
export const RESTORE_MATTER_LABEL = 'Matter';
export const FIND_THE_MATTER = 'Find the matter';
export const OPEN_FILE = 'Open file…';
export const ANSWER_ACCEPT = '.txt,.md,text/plain,text/markdown';
export const RESTORE_BUTTON = 'Restore';
export const ANSWER_LABEL = "The AI tool's answer";
export const ANSWER_PLACEHOLDER =
  'Paste the answer here. Codes such as Client_A and PAN_1 are replaced with the real values.';
export const RESTORED_HEADING = 'Restored';
export const restoredFrom = (count, name) => `${count} from ${name}`;
export const NOT_IN_MATTER = ' · not in this matter: ';
export const SAVE_AS = 'Save as…';
export const RESTORE_DEFAULT_NAME = 'Restored.txt';
export const TEXT_FILTER = { name: 'Text', extensions: ['txt', 'md'] };
export const COPIED_NOTICE = 'Copied. The clipboard now holds the real values.';
export const SAVED_NOTICE = 'Saved.';
export const RESTORE_FOOTER =
  'Check the answer: anything the AI worked out from a code, such as its last digits, can’t be restored.';
export const NO_SUCH_CODE = 'This matter has no such code';
export const MATTERS_HEADING = 'Matters';
export const MATTERS_INFO_LABEL = 'About matters';
export const MATTERS_INFO =
  'Each matter keeps one client’s codes, encrypted on this computer with a key in the system keychain. Matters unused for 90 days are deleted. Choose Codes under Privacy in Extract text to make one.';
export const NO_MATTERS = 'No saved codes yet.';
export const LAST_USED = ' · last used ';
export const KIND_NAMES = {
  names: 'names',
  account: 'bank details',
  card: 'cards',
  govId: 'IDs',
  email: 'emails',
  phone: 'phones',
  dob: 'dates of birth',
  address: 'addresses',
};
export const FORGET = 'Forget';
export const NO = 'No';
export const forgetTitle = (name) => `Forget ${name}?`;
export const forgetMessage = (name) => `Answers that use the codes of “${name}” can no longer be restored.`;
