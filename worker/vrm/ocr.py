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
from .partial import PARTIAL_MARKER
from .protocol import ExitCode, WorkerError, reason
from .redact import scan as redact_scan
from .redact.settings import read_checked as read_redaction

MODES = ("default", "skip", "redo", "force")
OUTPUT_TYPES = ("auto", "pdf", "pdfa")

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
    ExitCode.bad_args: "the OCR engine refused them",
    ExitCode.invalid_input: "The OCR engine couldn't read this file",
    ExitCode.missing_component: "A program the OCR engine needs is missing",
    ExitCode.output_error: "The OCR output failed its check",
    ExitCode.file_access_error: "The OCR engine couldn't read or write its files",
    ExitCode.nothing_to_do: "This file already has text",
    ExitCode.child_process_error: "A program the OCR engine runs failed",
    ExitCode.encrypted: "This file is encrypted",
    ExitCode.invalid_config: "the OCR engine's configuration can't be read",
    ExitCode.pdfa_conversion_failed: "The output isn't valid PDF/A",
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
    source = request.path("input")
    target = request.path("output")
    settings = _settings(request.options, out)
    scratch = request.scratch
    if scratch is not None:
        _use_scratch(scratch)
    elif redaction is not None:
        # Run by hand without a scratch path: a private folder of its own.
        scratch = tempfile.mkdtemp(prefix="vrm-", suffix=PARTIAL_MARKER)
        _send_temporaries_to(scratch)
    count = _check_signature(source, settings, out)
    if redaction is not None:
        code, extra = _redacting(source, target, count, scratch, redaction, settings, out)
    else:
        code = _ocr(source, target, settings, out)
        _checking(target, count, out)
        extra = {"pageCount": count}
    if code == ExitCode.pdfa_conversion_failed:
        # "auto": the plain PDF stands; the app says it isn't PDF/A.
        raise WorkerError(code=ExitCode.pdfa_conversion_failed, extra=extra)
    return extra


def _use_scratch(scratch):
    """Created here, by this process alone and for it alone: an existing path (someone else's
    folder or a planted link) is refused, never used."""
    try:
        os.mkdir(scratch, 0o700)
    except OSError as e:
        raise WorkerError(msg=f"Can't create the temporary folder: {reason(e)}",
                          code=ExitCode.file_access_error)
    _send_temporaries_to(scratch)


def _send_temporaries_to(scratch):
    # Page images, text layers and copies of the pages hold the document's content: every
    # temporary file goes into the private folder that the app deletes with the job, also
    # after a stop, a quit or a crash. TMPDIR sends Ghostscript, Tesseract and the other
    # programs there, tempfile.tempdir ocrmypdf and this process.
    os.environ["TMPDIR"] = scratch
    tempfile.tempdir = scratch


def _check_signature(source, settings, out):
    """The input's page count, once it is known that the file may be processed."""
    pdf = open_pdf(source)
    try:
        count = len(pdf.pages)
        if is_signed(pdf):
            if not settings["invalidate_signatures"]:
                raise WorkerError(msg="Digitally signed", code=ExitCode.digitally_signed)
            out.warning("The file's digital signature will no longer be valid")
    finally:
        pdf.close()
    return count



def _redacting(source, target, count, scratch, redaction, settings, out):
    """The redacting run: OCR, the search, the painted pages and the final pass, whose stages
    the scan reports; its code and the "done" line's extras."""
    try:
        code, extra = redact_scan.redact_pdf(
            source, target, settings["ocrmypdf"].get("sidecar"), scratch, redaction,
            settings["ocrmypdf"]["jobs"], out, _redaction_passes(settings, out))
        _check_output(target, count, out)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return code, extra


def _ocr(source, target, settings, out):
    """ocrmypdf's run, whose stages ("Scanning contents", "OCR", ...) the plugin reports; its
    exit code, ok or a PDF/A conversion that failed on "auto"."""
    return _ocr_pass(source, target, settings["ocrmypdf"], settings["output_type"],
                     settings["mode"], "", out)


def _ocr_pass(source, target, args, output_type, mode, prefix, out):
    """One ocrmypdf run; its code is ok, or pdfa_conversion_failed when "auto" could not make
    PDF/A."""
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
        raise WorkerError(msg=PDFA_UNSAFE, code=ExitCode.pdfa_conversion_failed)
    except ExitCodeException as e:
        text = " ".join(str(e).split())
        if text:
            out.error(text)
        raise WorkerError(msg=_sentence(e, text, args["language"]), code=int(e.exit_code))
    finally:
        logging.getLogger("ocrmypdf").removeHandler(watch)
    code = int(code)

    if watch.pages_lost:
        _remove(target)
        raise WorkerError(msg=f"Tesseract gave up on {watch.pages_lost} page(s); the file wasn't "
                          "saved so that no page goes without its text")
    if code == ExitCode.pdfa_conversion_failed and record.output_type == "pdfa":
        # Asked for PDF/A and didn't get it: no plain PDF in its place.
        _remove(target)
        raise WorkerError(msg="The output isn't valid PDF/A", code=ExitCode.pdfa_conversion_failed)
    if code not in (ExitCode.ok, ExitCode.pdfa_conversion_failed):
        raise WorkerError(msg=SENTENCES.get(code, OTHER_FAILURE), code=code)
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


def _checking(path, expected_pages, out):
    out.stage("Checking", total=expected_pages, unit="page")
    _check_output(path, expected_pages, out)
    out.progress(expected_pages, expected_pages)


def _check_output(path, expected_pages, out):
    """The output opens and has every page of the input."""
    try:
        with pikepdf.open(path) as pdf:
            pages = len(pdf.pages)
    except (pikepdf.PdfError, OSError) as e:
        out.error(" ".join(str(e).split()))
        raise WorkerError(msg=f"The OCR output can't be read: {reason(e)}",
                          code=ExitCode.output_error)
    if pages != expected_pages:
        raise WorkerError(msg=f"The OCR output has {pages} pages instead of {expected_pages}",
                          code=ExitCode.output_error)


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
