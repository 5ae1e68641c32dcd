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

// ---- Settings panels: every tool's sections ------------------------------------------------

// Save to.
export const SAVE_TO = 'Save to';
export const NEXT_TO_ORIGINAL = 'Next to original';
export const NAME_ENDS_WITH = 'Name ends with';
export const ANOTHER_FOLDER = 'Another folder';
export const ANOTHER_FOLDER_INFO = 'Subfolders of added folders are recreated inside the chosen folder.';
export const CHOOSE_FOLDER = 'Choose folder…';
export const REPLACE_ORIGINAL = 'Replace original';
export const replaceOriginalInfo = (basket) =>
  `Each original goes to the ${basket} only after it was processed successfully, so you can still restore it.`;
export const IF_FILE_EXISTS = 'If file exists';
export const CONFLICT_CHOICES = [['rename', 'Keep both'], ['overwrite', 'Overwrite'], ['skip', 'Skip file']];
export const SUFFIX_PLACEHOLDERS = { ocr: '_ocr', compress: '_compressed', extract: '(none)' };

// Bulk OCR.
export const LANGUAGES = 'Languages';
export const LANGUAGES_INFO =
  'Pick every language that appears in your documents. Fewer languages is faster and more accurate.';
export const LANGUAGE_NOT_INSTALLED = 'Language data not installed';
export const LANGUAGE_NAMES = {
  eng: 'English', deu: 'German', fra: 'French', spa: 'Spanish', ita: 'Italian', por: 'Portuguese',
  nld: 'Dutch', hin: 'Hindi', guj: 'Gujarati', mar: 'Marathi', ben: 'Bengali', tam: 'Tamil',
  chi_sim: 'Chinese (Simplified)', chi_tra: 'Chinese (Traditional)', jpn: 'Japanese', kor: 'Korean',
  rus: 'Russian', ara: 'Arabic', heb: 'Hebrew', pol: 'Polish', tur: 'Turkish', ukr: 'Ukrainian',
};
export const PAGES_WITH_TEXT = 'Pages with text';
export const PAGES_WITH_TEXT_INFO = [
  ['Skip those pages', 'Only scanned pages are OCR\'d. Pages that already have text stay untouched.'],
  ['Redo existing OCR', 'Replaces an old, poor OCR layer while keeping real (typed) text.'],
  ['Force OCR', 'Turns every page into an image and OCRs it. Most thorough, but loses vector sharpness.'],
  ['Skip whole file', 'Leaves any file that already contains text alone.'],
];
export const OCR_MODE_CHOICES = [
  ['skip', 'Skip those pages (recommended)'], ['redo', 'Redo existing OCR'],
  ['force', 'Force OCR on every page'], ['default', 'Skip whole file'],
];
export const CLEAN_UP_SCANS = 'Clean up scans';
export const FIX_ROTATION = 'Fix page rotation';
export const FIX_ROTATION_INFO = 'Turns sideways or upside-down pages the right way up.';
export const STRAIGHTEN = 'Straighten tilted pages';
export const STRAIGHTEN_INFO = 'Rotates slightly crooked scans so lines are level.';
export const STRAIGHTEN_NOT_WITH_REDO = ' Not available with “Redo existing OCR”.';
export const FILE_FORMAT = 'File format';
export const FORMAT = 'Format';
export const FORMAT_CHOICES = [['auto', 'Auto'], ['pdfa', 'PDF/A'], ['pdf', 'Plain PDF']];
export const FORMAT_INFO =
  'Auto makes archival PDF/A when the result validates, otherwise a regular PDF. PDF/A marks files that can\'t be converted as failed. Plain PDF changes the file the least.';
export const OPTIMIZE = 'Optimize';
export const OPTIMIZE_CHOICES = [[0, 'Off'], [1, 'Lossless'], [2, 'Lossy'], [3, 'Aggressive']];
export const OPTIMIZE_INFO =
  'Lossless shrinks files without touching image quality. Lossy and Aggressive recompress images for much smaller files at some quality cost.';
export const SIDECAR = 'Also save text as .txt';
export const PROCESS_SIGNED = 'Process signed PDFs';
export const OCR_SIGNED_INFO =
  'Digitally signed PDFs are skipped by default, because adding text changes the file and breaks the signature. Turn this on to OCR them anyway — the copy will no longer verify as signed. Your original is kept unless you chose “Replace original”.';

// Extract text.
export const READING_ORDER = 'Reading order';
export const READING_ORDER_INFO = [
  ['Fast', 'The text in the order it is stored in the PDF. Right for most documents.'],
  ['Keep layout', 'Analyses the page layout so columns and tables come out in reading order. Much slower.'],
];
export const LAYOUT_CHOICES = [['plain', 'Fast'], ['layout', 'Keep layout (columns, tables)']];
export const BETWEEN_PAGES = 'Between pages';
export const SEPARATOR_CHOICES = [
  ['formfeed', 'Page break character'], ['marker', '“--- Page N ---” line'], ['blank', 'Blank line'],
  ['none', 'Nothing'],
];
export const DEHYPHENATE = 'Join words split across lines';
export const DEHYPHENATE_INFO = 'Turns “exam-” at the end of a line followed by “ple” into “example”.';
export const TEXT_FILE = 'Text file';
export const LINE_ENDINGS = 'Line endings';
export const LINE_ENDING_CHOICES = [['lf', 'Mac / Linux (LF)'], ['crlf', 'Windows (CRLF)']];
export const LINE_ENDINGS_INFO =
  'Windows Notepad before 2018 needs Windows (CRLF) line endings; everything else reads both.';

// Compress.
export const COMPRESSION = 'Compression';
export const PRESET_CHOICES = [
  ['lossless', 'Lossless', 'Images untouched; only the file\'s structure is tidied. Smallest savings.'],
  ['balanced', 'Balanced', 'Images reduced to 150 dpi. Looks the same on screen and in print.'],
  ['strong', 'Strong', 'Images reduced to 100 dpi, higher compression. Fine on screen; small print may blur.'],
  ['custom', 'Custom', 'Choose the resolution and quality yourself.'],
];
export const PRESET_DASH = ' — ';
export const IMAGE_RESOLUTION = 'Image resolution (dpi)';
export const IMAGE_RESOLUTION_INFO =
  'Images shown at a higher resolution than this are scaled down. 150 suits print; 100 suits screens.';
export const JPEG_QUALITY = 'JPEG quality';
export const JPEG_QUALITY_INFO = 'For photos and scans. 75 is visually lossless for most; below 50 shows artefacts.';
export const REDUCE_COLOURS = 'Reduce colours of charts and screenshots';
export const REDUCE_COLOURS_INFO = 'Stores flat-colour images with fewer colours. Keeps edges sharp, unlike JPEG.';
export const CLEAN_UP = 'Clean-up';
export const REMOVE_THUMBNAILS = 'Remove embedded page thumbnails';
export const REMOVE_METADATA = 'Remove metadata (title, author, …)';
export const REMOVE_METADATA_INFO = 'Kept anyway for PDF/A files, which require it.';
export const COMPRESS_SIGNED_INFO =
  'Digitally signed PDFs are skipped by default, because compressing changes the file and breaks the signature. Turn this on to compress them anyway — the copy will no longer verify as signed.';

// Split.
export const SPLIT = 'Split';
export const SPLIT_MODE_CHOICES = [
  ['every', 'Every few pages'], ['ranges', 'By page ranges'], ['pages', 'Each page separately'],
  ['bookmarks', 'At each bookmark'],
];
export const PAGES_PER_FILE = 'Pages per file';
export const RANGES_PLACEHOLDER = '1-3, 4-10, 11-';
export const rangesCount = (files) => `${files} per PDF. Also: odd, even, last. One range extracts those pages.`;
export const BOOKMARKS_LINE = 'Each top-level bookmark starts a new file. Files without bookmarks are skipped.';
export const FILE_NAMES = 'File names';
export const FILE_NAMES_INFO = [
  ['{name}', 'The original\'s name'], ['{n}', 'Part number (01, 02, …)'],
  ['{start}, {end}', 'First and last page'], ['{title}', 'Bookmark title'],
];
export const TEMPLATE_PLACEHOLDER = '{name}_{n}';
export const FOLDER_PER_FILE = 'Put each file\'s parts in a folder';
export const FOLDER_PER_FILE_INFO = 'invoice.pdf → invoice/invoice_01.pdf, invoice/invoice_02.pdf, …';
// The split preview's stand-ins when no file is listed, and its own joining text.
export const SAMPLE_NAME = 'invoice';
export const SAMPLE_FIRST_TITLE = 'Introduction';
export const SAMPLE_LAST_TITLE = 'Appendix';
export const PREVIEW_GAP = ' … ';

// Merge.
export const MERGE = 'Merge';
export const GROUPING_SINGLE = 'Everything into one PDF';
export const GROUPING_PER_FOLDER = 'One PDF per added folder';
export const GROUPING_PER_FOLDER_INFO =
  'Add several folders at once to merge each into its own PDF, named after the folder.';
export const LEAF_FOLDERS = 'Each subfolder separately';
export const ORDER = 'Order';
export const ORDER_CHOICES = [['name', 'By name'], ['modified', 'By date modified']];
export const ORDER_INFO = 'How files are ordered when added (file2 before file10). You can reorder them afterwards.';
export const CONTENTS = 'Contents';
export const BOOKMARK_EACH_FILE = 'Bookmark for each file';
export const KEEP_OUTLINES = 'Keep the files\' own bookmarks';
export const BLANK_AFTER_ODD = 'Blank page after odd-length files';
export const BLANK_AFTER_ODD_INFO = 'For double-sided printing: each file then starts on a new sheet.';
export const DOCUMENT = 'Document';
export const TITLE = 'Title';
export const TITLE_CHOICES = [['first_file', 'From the first file'], ['output_name', 'The merged file\'s name']];
export const TITLE_INFO = 'The merged PDF\'s document title, shown by PDF readers.';
// ---- End of the settings panels' texts ------------------------------------------------------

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


// ---- Merge screen: group editor and start check ----------------------------------------
export const MERGED = 'Merged';
export const SORT_AZ = 'A→Z';
export const SORT_AZ_TOOLTIP = 'Sort by name';
export const REVERSE = 'Reverse';
export const REVERSE_TOOLTIP = 'Reverse the order';
export const SAVE_AS_TOOLTIP = 'Choose where the merged PDF goes';
export const MERGE_FILTER_EXTENSIONS = ['pdf'];
export const PAGES_PENDING = '… pages';
export const pagesTotal = (n) => `${n} pages`;
export const SAVES_TO = 'Saves to ';
export const USE_DEFAULT = 'use default';
export const savesNextToFolder = (name) => `Saves as ${name}.pdf next to the folder`;
export const SAVES_NEXT_TO_FIRST = 'Saves as Merged.pdf next to the first file';
export const COUNT_UNKNOWN = '?';
export const COUNT_PENDING = '…';
export const MOVE_UP = 'Move up';
export const MOVE_DOWN = 'Move down';
export const REMOVE_FROM_MERGE = 'Remove from this merge';
export const MERGE_HINT = 'Select a merge to see and reorder its files.';
export const MERGE_NO_FILES = 'A merge has no files. Add some or remove it.';
export const MERGE_ONLY_ONE = 'Only one file — nothing to merge. Add more files.';
export const mergesCopied = (n, count) =>
  `${count} merge${n === 1 ? ' has' : 's have'} only one file and will just be copied.`;

// ---- Redaction: the Privacy section, the matter picker, the name finder and the review ----

export const PRIVACY = 'Privacy';
export const REDACT_CHECKBOX = 'Redact personal information';
export const REDACT_EXPLANATIONS = {
  ocr: 'Makes a new PDF from pictures of the pages with what it recognises covered, then OCRs that. Nothing hidden is left in the file, but pages lose vector sharpness, and forms, links and attachments are dropped. Takes at least twice as long.',
  extract: 'Hides what it recognises in the text file. The PDF itself isn’t changed.',
};
export const REDACT_INFO_TAIL = ' It can miss things, so check the result before you share it. File names aren’t changed.';
export const REPLACE_WITH = 'Replace with';
export const REPLACE_WITH_INFO =
  'Codes such as Client_A and PAN_1 let you put the real values back into an AI tool’s answer, under Restore. The same value always gets the same code in every file of a matter.';
export const STYLE_LABELS = { tags: 'Labels: [PAN]', codes: 'Codes: PAN_1' };
export const TERMS_LABEL = 'Names and words to hide';
export const TERMS_INFO =
  'These are always hidden. Add each way a name is written, for example “Jane Quill” and “J. Quill”. Upper and lower case don’t matter. The list is saved on this computer with the settings.';
export const TERMS_PLACEHOLDER = 'One per line';
export const TERMS_ARIA = 'Names and words to hide, one per line';
export const NAMES_LABEL = 'Names';
export const NAMES_CODED_INFO = 'Coded as Client_A, Client_B…';
export const PARTLY_HIDDEN = 'Partly hidden: ';
export const NAMES_PARTIAL_EXAMPLE = 'J. Q.';
export const CATEGORY_ROWS = [
  { key: 'account', label: 'Bank accounts', example: 'XXXXXXXX9012',
    info: 'Account, customer, loan and policy numbers next to such a label; also IFSC codes, routing numbers and UPI IDs.' },
  { key: 'card', label: 'Card numbers', info: 'Credit and debit cards.', example: 'XXXX XXXX XXXX 1111' },
  { key: 'govId', label: 'Government IDs', example: 'XXX-XX-6789',
    info: 'SSN, ITIN, Aadhaar, PAN, GSTIN, passport, driving licence, voter ID and UAN.' },
  { key: 'phone', label: 'Phone numbers', example: 'XXXXXX3210',
    info: 'US and Indian numbers, and any that start with + and a country code.' },
  { key: 'email', label: 'Email addresses', info: 'The partial form keeps the part after the @.',
    example: 'jXXX@example.com' },
  { key: 'dob', label: 'Dates of birth', example: 'XX/XX/1985',
    info: 'Only dates labelled as a date of birth. The partial form keeps the year.' },
  { key: 'address', label: 'Addresses', example: '[ADDRESS] IL 62704',
    info: 'US and Indian postal addresses that end in a ZIP or PIN code or follow the word “Address:”.' },
];
export const LEVEL_LABELS = { full: 'Hide fully', partial: 'Hide partly', keep: 'Keep' };
export const LEVEL_CODE = 'Replace with a code';

export const MATTER = 'Matter';
export const MATTER_INFO =
  'A matter keeps the codes for one client or job, so Client_A is the same person in every file you add to it, this week and next. The real values are kept encrypted on this computer, never next to the text file, and a matter is deleted after 90 days without use. Files of one matter are done one at a time.';
export const MATTERS_LOADING = 'Loading…';
export const CHOOSE_MATTER = 'Choose a matter';
export const NEW_MATTER = 'New matter…';
export const MATTER_DELETED = 'The chosen matter was deleted. Choose another.';
export const NEW_MATTER_ARIA = 'Name of the new matter';
export const NEW_MATTER_PLACEHOLDER = 'Hartwell 2025';
export const ADD = 'Add';

export const FIND_NAMES = 'Find names automatically';
export const FIND_NAMES_INFO =
  'Finds names of people, and more addresses, that you haven’t listed. It runs on this computer: your files are never sent anywhere. It misses some names and hides some words that aren’t names, so list the names that matter as well. Needs a one-time download and about 1 GB of memory while it runs.';
export const deleteDownload = (size) => `Delete the download (${size})`;
export const downloadSized = (size) => `Download (${size})`;
export const NAME_FINDER_PROGRESS_LABEL = 'Downloading the name finder';
export const CHECKING = 'Checking…';
export const downloadingPct = (p) => `Downloading… ${p}%`;

export const NONE_HIDDEN = 'none ⚠';
export const HIDDEN_SUFFIX = ' hidden';
export const CHECK_YOURSELF = 'Check this file yourself';
export const WHAT_WAS_HIDDEN = 'What was hidden';
export const reviewRedactions = (n) => `Review redactions (${n})`;
export const REVIEW_REDACTIONS = 'Review redactions';
export const REVIEW_TOOLTIP = 'What was hidden in each file, and a PDF log of it';
export const redactionsIn = (name) => `Redactions in ${name}`;
export const SAVE_PDF_LOG = 'Save PDF log…';
export const savedLog = (name) => `Saved ${name}.`;
export const SHOW_IN_FOLDER = 'Show in folder';
export const REVIEW_BODY_TAIL =
  ' hidden. This shows the type, count and pages of what was hidden, never the values. It can miss things: open each file and check it.';
export const nothingFoundIn = (files, them) => ` Nothing was found to hide in ${files}: check ${them} yourself.`;
export const unreadPagesBanner = (pages, them) => ` ${pages} had no text that could be read: check ${them} yourself.`;
export const IT = 'it';
export const THEM = 'them';
export const COL_TYPE = 'Type';
export const COL_FOUND = 'Found';
export const COL_FILES = 'Files';
export const COL_DIFFERENT = 'Different';
export const COL_DIFFERENT_TOOLTIP = 'Different values among them';
export const COL_PAGES = 'Pages';
export const COL_HIDDEN_AS = 'Hidden as';
export const OPEN_REDACTED = 'Open the redacted file';
export const NOTHING_FOUND_FILE = 'Nothing was found to hide: check this file yourself.';
export const UNREAD_PAGES_TAIL = ' had no text that could be read: check them yourself.';
export const TAG_NAMES = { REDACTED: 'Your list of names and words', NAME: 'Names found automatically' };
export const HOW_PHRASES = [['tag', 'as its type'], ['mask', 'masked'], ['code', 'as a code']];
export const REDACTION_LOG_FILE = 'Redaction log.pdf';
export const PDF_FILTER_NAME = 'PDF';
