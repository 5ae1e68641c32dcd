"""Bulk OCR: adds a searchable text layer with ocrmypdf (and Tesseract) through its Python API.

The exit codes are ocrmypdf's own (1 to 10), plus 20 for a signed PDF that may not be touched;
the app reads them. Settings this ocrmypdf does not know (rasterizer, PDF/A backend, the "auto"
type) are mapped to its nearest behaviour and never fail a file.
"""

import logging
import os
import re
import shutil
import tempfile

import pikepdf

from . import ocr_plugin
from .pdf import is_signed, open_pdf
from .protocol import InvalidInput, WorkerError, reason
from .redact import names as redact_names
from .redact import scan as redact_scan
from .redact.settings import read_settings as read_redaction

MODES = ("default", "skip", "redo", "force")
OUTPUT_TYPES = ("auto", "pdf", "pdfa")

FILE_ACCESS_ERROR = 5
PDFA_FAILED = 10

# ocrmypdf stops Tesseract after this many seconds of wall-clock time, and the page then loses
# its text. A paused job (SIGSTOP) keeps that clock running, so the limit must outlast any pause;
# it is the longest that Python's poll() accepts (about 23 days).
TESSERACT_TIMEOUT_S = 2_000_000

PDFA_UNSAFE = ("PDF/A conversion could damage the text these pages already have, so the file "
               "wasn't converted")

# One sentence for each of ocrmypdf's exit codes; what ocrmypdf, Ghostscript or Tesseract said
# goes to the job's log, since it names temporary files and means little to the user. The app
# puts "Invalid OCR settings: " before the sentences of 1 and 9.
SENTENCES = {
    1: "the OCR engine refused them",
    2: "The OCR engine couldn't read this file",
    3: "A program the OCR engine needs is missing",
    4: "The OCR output failed its check",
    5: "The OCR engine couldn't read or write its files",
    6: "This file already has text",
    7: "A program the OCR engine runs failed",
    8: "This file is encrypted",
    9: "the OCR engine's configuration can't be read",
    10: "The output isn't valid PDF/A",
}
OTHER_FAILURE = "OCR failed"


class _TimeoutWatch(logging.Handler):
    """Notices Tesseract giving up on a page: ocrmypdf then goes on without that page's text."""

    def __init__(self):
        super().__init__(logging.WARNING)
        self.pages_lost = 0

    def emit(self, record):
        if "took too long" in record.getMessage():
            self.pages_lost += 1


def run(request, out):
    redaction = read_redaction(request, "ocr")
    if redaction is not None and redaction.needs_name_model():
        redact_names.check_runtime()
    # pikepdf logs every file it opens; the app keeps only 400 log lines a job.
    logging.getLogger("pikepdf").setLevel(logging.WARNING)
    source = request.get("input")
    target = request.get("output")
    if not isinstance(source, str) or not source:
        raise InvalidInput("The request names no input file")
    if not isinstance(target, str) or not target:
        raise WorkerError("The request names no output file", code=FILE_ACCESS_ERROR)
    options = request.get("options") if isinstance(request.get("options"), dict) else {}
    settings = _settings(options, out)

    scratch = request.get("scratch")
    if isinstance(scratch, str) and scratch:
        _make_scratch(scratch)
        # Page images, text layers and copies of the pages hold the document's content: every
        # temporary file goes into the private folder that the app deletes with the job, also
        # after a stop, a quit or a crash. TMPDIR sends Ghostscript, Tesseract and the other
        # programs there, tempfile.tempdir ocrmypdf and this process.
        os.environ["TMPDIR"] = scratch
        tempfile.tempdir = scratch
    elif redaction is not None:
        # Run by hand without a scratch path: a private folder of its own.
        scratch = tempfile.mkdtemp(prefix="vrm-", suffix=".vrm-partial")
        os.environ["TMPDIR"] = scratch
        tempfile.tempdir = scratch

    pdf = open_pdf(source)
    try:
        count = len(pdf.pages)
        if is_signed(pdf):
            if not settings["invalidate_signatures"]:
                raise WorkerError("Digitally signed", code=20)
            out.warning("The file's digital signature will no longer be valid")
    finally:
        pdf.close()

    if redaction is not None:
        try:
            code, extra = redact_scan.redact_pdf(
                source, target, settings["ocrmypdf"].get("sidecar"), scratch, redaction,
                settings["ocrmypdf"]["jobs"], out, _redaction_passes(settings, out))
            _check_output(target, count, out)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    else:
        code = _ocr_pass(source, target, settings["ocrmypdf"], settings["output_type"],
                         settings["mode"], "", out)
        out.stage("Checking", total=count, unit="page")
        _check_output(target, count, out)
        out.progress(count, count)
        extra = {"pageCount": count}
    if code == PDFA_FAILED:
        # "auto": the plain PDF stands; the app says it isn't PDF/A.
        raise WorkerError(None, code=PDFA_FAILED, extra=extra)
    return extra


def _ocr_pass(source, target, args, output_type, mode, prefix, out):
    """One ocrmypdf run; its code is 0, or 10 when "auto" could not make PDF/A."""
    import ocrmypdf
    from ocrmypdf.exceptions import ExitCodeException

    _guard_deflatable_jpegs()
    record = ocr_plugin.follow(out, output_type, mode, prefix)
    watch = _TimeoutWatch()
    logging.getLogger("ocrmypdf").addHandler(watch)
    try:
        code = ocrmypdf.ocr(source, target, plugins=["vrm.ocr_plugin"], progress_bar=True,
                            tesseract_timeout=TESSERACT_TIMEOUT_S, **args)
    except ocr_plugin.PdfaUnsafe:
        _remove(target)
        raise WorkerError(PDFA_UNSAFE, code=PDFA_FAILED)
    except ExitCodeException as e:
        text = " ".join(str(e).split())
        if text:
            out.error(text)
        raise WorkerError(_sentence(e, text, args["language"]), code=int(e.exit_code))
    finally:
        logging.getLogger("ocrmypdf").removeHandler(watch)
    code = int(code)

    if watch.pages_lost:
        _remove(target)
        raise WorkerError(f"Tesseract gave up on {watch.pages_lost} page(s); the file wasn't "
                          "saved so that no page goes without its text")
    if code == PDFA_FAILED and record.output_type == "pdfa":
        # Asked for PDF/A and didn't get it: no plain PDF in its place.
        _remove(target)
        raise WorkerError("The output isn't valid PDF/A", code=PDFA_FAILED)
    if code not in (0, PDFA_FAILED):
        raise WorkerError(SENTENCES.get(code, OTHER_FAILURE), code=code)
    return code


# What the first pass may not do (it only feeds the search), and what the final one leaves out:
# the painted pictures hold no text and already stand as the first pass turned them.
_FIRST_PASS = {"output_type": "pdf", "optimize": 0}
_NOT_IN_FINAL_PASS = ("skip_text", "redo_ocr", "force_ocr", "deskew", "rotate_pages")


def _redaction_passes(settings, out):
    args = settings["ocrmypdf"]

    def ocr_pass(source, target, final):
        if not final:
            first = {k: v for k, v in args.items() if k != "sidecar"}
            first.update(_FIRST_PASS)
            return _ocr_pass(source, target, first, "pdf", settings["mode"], "First pass: ",
                             out)
        last = {k: v for k, v in args.items() if k not in _NOT_IN_FINAL_PASS}
        return _ocr_pass(source, target, last, settings["output_type"], "default",
                         "Final pass: ", out)
    return ocr_pass


def _settings(options, out):
    mode = options.get("mode") if options.get("mode") in MODES else "skip"
    output_type = options.get("output_type")
    if output_type not in OUTPUT_TYPES:
        output_type = "auto"
    languages = options.get("language")
    if isinstance(languages, str):
        languages = [languages]
    if not isinstance(languages, list):
        languages = []
    languages = [lang.strip() for lang in languages if isinstance(lang, str) and lang.strip()]
    optimize = options.get("optimize")
    optimize = min(max(optimize, 0), 3) if _is_int(optimize) else 1
    jobs = options.get("jobs")
    jobs = min(max(jobs, 1), 64) if _is_int(jobs) else 1

    args = {
        "language": languages or ["eng"],
        # ocrmypdf decides per page from the text it finds; "pdfa" on "auto" is narrowed to
        # "pdf" by the plugin once the pages are known.
        "output_type": "pdf" if output_type == "pdf" else "pdfa",
        "optimize": optimize,
        "jobs": jobs,
        "rotate_pages": options.get("rotate_pages") is True,
    }
    if mode == "skip":
        args["skip_text"] = True
    elif mode == "redo":
        args["redo_ocr"] = True
    elif mode == "force":
        args["force_ocr"] = True
    if options.get("deskew") is True:
        if mode == "redo":
            # Deskewing would move the pages' own text away from its place.
            out.info("Straightening pages is left out when OCR is redone")
        else:
            args["deskew"] = True
    sidecar = options.get("sidecar")
    if isinstance(sidecar, str) and sidecar:
        args["sidecar"] = sidecar
    return {
        "mode": mode,
        "output_type": output_type,
        "invalidate_signatures": options.get("invalidate_digital_signatures") is True,
        "ocrmypdf": args,
    }


def _is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _make_scratch(path):
    """Created here, by this process alone and for it alone: an existing path (someone else's
    folder or a planted link) is refused, never used."""
    try:
        os.mkdir(path, 0o700)
    except OSError as e:
        raise WorkerError(f"Can't create the temporary folder: {reason(e)}",
                          code=FILE_ACCESS_ERROR)


def _guard_deflatable_jpegs():
    """ocrmypdf's optimizer deflates JPEG images losslessly, but it takes an image whose filters
    are already [/FlateDecode /DCTDecode] (the output of an earlier run) for a plain JPEG: it
    deflates the deflated bytes once more and keeps the one-deflate filter list, and its own
    check of the output then fails. Such images are left as they are."""
    from ocrmypdf import optimize

    find = optimize._find_deflatable_jpeg
    if getattr(find, "vrm_guarded", False):
        return

    def find_plain_jpeg(*, pike, root, image, xref, options):
        filters = image.get("/Filter")
        if isinstance(filters, pikepdf.Array) and len(filters) > 1:
            return None
        return find(pike=pike, root=root, image=image, xref=xref, options=options)

    find_plain_jpeg.vrm_guarded = True
    optimize._find_deflatable_jpeg = find_plain_jpeg


def _check_output(path, expected_pages, out):
    try:
        with pikepdf.open(path) as pdf:
            pages = len(pdf.pages)
    except (pikepdf.PdfError, OSError) as e:
        out.error(" ".join(str(e).split()))
        raise WorkerError(f"The OCR output can't be read: {reason(e)}", code=4)
    if pages != expected_pages:
        raise WorkerError(f"The OCR output has {pages} pages instead of {expected_pages}",
                          code=4)


def _sentence(e, text, languages):
    if "language data" in text:
        # The queue pauses with this sentence, so it says what is missing.
        named = re.search(r"languages:\s*(.+?)\s*(?:Note:|$)", text)
        missing = named.group(1) if named else ", ".join(languages)
        return f"The OCR engine has no language data for {missing}: choose other languages"
    return SENTENCES.get(int(e.exit_code), OTHER_FAILURE)


def _remove(path):
    try:
        os.unlink(path)
    except OSError:
        pass
