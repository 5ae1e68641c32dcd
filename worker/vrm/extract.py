"""Extract text: the text layer of every page, laid out as the settings say, as one UTF-8 file.

poppler's pdftotext does the reading (fast, good reading order); pdfminer, and after it pypdf,
take over where pdftotext is missing or refuses a file. Extraction never changes the PDF.
"""

import os
import re
import subprocess

from . import liblog
from .protocol import InvalidInput, NothingToDo, OutputError, reason

LAYOUTS = ("plain", "layout")
SEPARATORS = ("formfeed", "marker", "blank", "none")
LINE_ENDINGS = ("lf", "crlf")

# A line ending in a letter and a hyphen (ASCII, soft or Unicode hyphen).
_HYPHENATED = re.compile(r"[^\W\d_][-\u00ad\u2010]$")


def run(request, out):
    redaction = _redaction(request)
    source = request.path("input")
    target = request.path("output")
    options = request.options
    layout = _choice(options, "layout", LAYOUTS)
    separator = _choice(options, "pageSeparator", SEPARATORS)
    endings = _choice(options, "lineEndings", LINE_ENDINGS)
    dehyphenate = options.get("dehyphenate") is True

    count, pages = read_text(source, layout, out)

    empty = sum(1 for text in pages if not text.strip())
    extra = {"pageCount": count, "pagesWithoutText": empty}
    if empty == count:
        _refuse_unreadable(source)
        raise NothingToDo("This file has no text layer", extra=extra)
    if dehyphenate:
        pages = [join_hyphenated(text) for text in pages]
    redactor = None
    if redaction is not None:
        from .redact.text import redact_pages
        pages, redactor, shown_name = redact_pages(pages, redaction, source, out)
        extra.update(redactor.extras(count, empty, shown_name))
    write_text(target, join_pages(pages, separator, endings))
    if redactor is not None and redactor.codes is not None:
        out.mapping(redactor.codes.mapping())
    return extra


def _redaction(request):
    """The redaction settings, or None. The redaction's modules (its detectors pull in the phone
    and ID number libraries) are loaded only for a job that redacts: they would double the start
    of every other one."""
    if not request.asks_for_redaction():
        return None
    from .redact.settings import read_checked
    return read_checked(request, "extract")


def _choice(options, key, allowed):
    value = options.get(key)
    # An unknown value can only come from a newer app; its first choice is the default.
    return value if value in allowed else allowed[0]


# -- reading ----------------------------------------------------------------------------------

# A file this large is counted before it is read, so that its pages can be followed while
# pdftotext runs; a smaller one is read in less time than starting pdfinfo to count it takes.
_COUNT_FIRST_BYTES = 4 * 1024 * 1024


def read_text(path, layout, out):
    """(the page count, the text of each page in order with "\n" line ends).

    pdftotext ends every page with a form feed, so its output counts the pages too. The count
    is taken from elsewhere (pdfinfo, else pikepdf) when that output can't be trusted: when
    pdftotext is missing or fails, prints no page at all, or stops in the middle of a page."""
    try:
        large = os.path.getsize(path) >= _COUNT_FIRST_BYTES
    except OSError:
        large = False
    if large:
        count = _count_and_announce(path, out)
        text = _pdftotext(path, layout, out, count)
    else:
        text = _pdftotext(path, layout, out)
        count = _form_feed_count(text)
        if count is None:
            count = _count_and_announce(path, out)
        else:
            _announce(out, count)
            out.progress(count, count)
    if text is None:
        pages = None
    else:
        pages = _pages_of(text, count)
        if pages is None:
            # Poppler counted the pages differently (a damaged file): read them one by one.
            out.info("Reading the pages one by one")
            pages = _pdftotext_each(path, count, layout, out)
    if pages is None:
        pages = _pdfminer_pages(path, count, layout, out)
    if pages is None:
        pages = _pypdf_pages(path, count, layout, out)
    if pages is None:
        raise InvalidInput("The text of this file can't be read")
    return count, [_normalise_page(page) for page in pages]


def _announce(out, count):
    out.stage("Reading", total=count, unit="page")
    out.progress(count, count)
    out.stage("Extract", total=count, unit="page")


def _count_and_announce(path, out):
    count = count_pages(path)
    _announce(out, count)
    return count


def _form_feed_count(text):
    if not text or not text.endswith(b"\f"):
        return None
    return text.count(b"\f")


def _pages_of(text, count):
    pages = text.decode("utf-8", "replace").split("\f")
    # Every page ends with a form feed, so the last piece is what follows the last page.
    if pages and not pages[-1].strip():
        pages.pop()
    return pages if len(pages) == count else None


def count_pages(path):
    """The number of pages, refusing what can't be read. A file that opens without a password
    (owner restrictions only) counts like any other: the text comes from the file itself.

    poppler's pdfinfo answers in a few milliseconds; loading pikepdf costs more than reading a
    small file, so it is only asked when pdfinfo is missing or refuses the file, and then says
    why the file can't be read."""
    count = _pdfinfo_pages(path)
    if count:
        return count
    from .pdf import open_pdf
    with open_pdf(path, allow_encrypted=True) as pdf:
        return len(pdf.pages)


def _refuse_unreadable(path):
    """poppler rebuilds a damaged file and may find pages in it that qpdf does not, from which
    nothing can then be read: such a file is no readable PDF, as the other tools say, rather
    than one without a text layer."""
    from .pdf import open_pdf
    with open_pdf(path, allow_encrypted=True):
        pass


def _pdfinfo_pages(path):
    try:
        # Absolute, so that no file name can be taken for an option.
        proc = subprocess.run(["pdfinfo", os.path.abspath(path)], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    except OSError:
        return None  # not installed, among others
    if proc.returncode != 0:
        return None
    # The last "Pages:" line is pdfinfo's own: document metadata is listed before it.
    found = re.findall(rb"^Pages:\s+(\d+)\s*$", proc.stdout, re.MULTILINE)
    return int(found[-1]) if found else None


def _pdftotext_args(path, layout, first=None, last=None):
    args = ["pdftotext", "-q", "-enc", "UTF-8"]
    if layout == "plain":
        # The order the text is stored in: no layout analysis.
        args.append("-raw")
    if first is not None:
        args += ["-f", str(first), "-l", str(last)]
    # Absolute, so that no file name can be taken for an option.
    return args + [os.path.abspath(path), "-"]


def _pdftotext(path, layout, out, count=None):
    """pdftotext's output for the whole file, or None when it is missing or fails. With the
    page count known, the progress follows its pages as they stream out."""
    try:
        proc = subprocess.Popen(_pdftotext_args(path, layout), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    except FileNotFoundError:
        out.info("pdftotext is not available; using the slower text reader")
        return None
    except OSError as e:
        out.info(f"pdftotext could not be started ({e.strerror}); using the slower text reader")
        return None
    chunks = []
    done = 0
    with proc:
        while True:
            block = proc.stdout.read(65536)
            if not block:
                break
            chunks.append(block)
            if count is not None:
                done += block.count(b"\f")
                out.progress(min(done, count), count)
    if proc.returncode != 0:
        # Copy-restricted files among others: the fallback reader does not refuse them.
        out.info(f"pdftotext could not read this file (exit {proc.returncode}); "
                 "using the slower text reader")
        return None
    return b"".join(chunks)


def _pdftotext_each(path, count, layout, out):
    pages = []
    for n in range(1, count + 1):
        proc = subprocess.run(_pdftotext_args(path, layout, n, n), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if proc.returncode != 0:
            return None
        pages.append(proc.stdout.decode("utf-8", "replace").split("\f")[0])
        out.progress(n, count)
    return pages


def _pdfminer_pages(path, count, layout, out):
    try:
        from io import StringIO

        from pdfminer.converter import TextConverter
        from pdfminer.layout import LAParams
        from pdfminer.pdfinterp import PDFPageInterpreter, PDFResourceManager
        from pdfminer.pdfpage import PDFPage
    except ImportError:
        return None
    liblog.capture()  # pdfminer logs
    # Without layout analysis of columns ("boxes_flow" off) text stays in stored order.
    params = LAParams() if layout == "layout" else LAParams(boxes_flow=None)
    pages = []
    try:
        with open(path, "rb") as f:
            manager = PDFResourceManager()
            for page in PDFPage.get_pages(f):
                buffer = StringIO()
                device = TextConverter(manager, buffer, laparams=params)
                PDFPageInterpreter(manager, device).process_page(page)
                device.close()
                pages.append(buffer.getvalue().replace("\f", ""))
                out.progress(min(len(pages), count), count)
    except Exception as e:  # noqa: BLE001 - a reader that fails hands over to the next one
        out.info(f"The text reader failed ({type(e).__name__}); trying another one")
        return None
    return pages if len(pages) == count else None


def _pypdf_pages(path, count, layout, out):
    try:
        import pypdf
    except ImportError:
        return None
    liblog.capture()  # pypdf logs
    pages = []
    try:
        reader = pypdf.PdfReader(path)
        for page in reader.pages:
            pages.append(page.extract_text() or "")
            out.progress(min(len(pages), count), count)
    except Exception as e:  # noqa: BLE001
        out.info(f"The text reader failed ({type(e).__name__})")
        return None
    return pages if len(pages) == count else None


def _normalise_page(text):
    """One line end ("\n") after every line, no trailing blank lines; "" for an empty page."""
    text = text.replace("\r\n", "\n").replace("\r", "\n").replace("\f", "\n")
    lines = [line.rstrip() for line in text.split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    return "".join(line + "\n" for line in lines)


# -- laying out -------------------------------------------------------------------------------

def join_hyphenated(text):
    """Joins a word split at a line end ("exam-" / "ple") when the next line goes on in lower
    case; the rest of that next line stays where it was."""
    lines = text.split("\n")
    i = 0
    while i + 1 < len(lines):
        line = lines[i].rstrip()
        following = lines[i + 1].lstrip()
        if _HYPHENATED.search(line) and following[:1].islower():
            word, _, rest = following.partition(" ")
            lines[i] = line[:-1] + word
            rest = rest.lstrip()
            if rest:
                lines[i + 1] = rest
            else:
                del lines[i + 1]
            # The joined word may itself end a line with a hyphen.
            continue
        i += 1
    return "\n".join(lines)


def join_pages(pages, separator, endings):
    """Each page's text ends with "\n" (or is empty)."""
    if separator == "formfeed":
        text = "\f".join(pages)
    elif separator == "marker":
        text = "\n".join(f"--- Page {n} ---\n{page}" for n, page in enumerate(pages, 1))
    elif separator == "blank":
        text = "\n".join(pages)
    else:
        text = "".join(pages)
    if endings == "crlf":
        text = text.replace("\n", "\r\n")
    return text


def write_text(path, text):
    try:
        with open(path, "wb") as f:
            f.write(text.encode("utf-8"))
    except OSError as e:
        raise OutputError(f"Could not write the text file: {reason(e)}")
