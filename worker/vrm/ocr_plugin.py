"""An ocrmypdf plugin: follows ocrmypdf's progress and settles the PDF type per file.

ocrmypdf loads this module by name for one `ocrmypdf.ocr` call; `follow` sets up what the hooks
use. Hooks run in the worker's main process (the progress bars are only ever driven there).
"""

import ocrmypdf


class PdfaUnsafe(Exception):
    """PDF/A was asked for, but the pages keep text that Ghostscript's conversion could damage."""


class _Run:
    def __init__(self, out, output_type, mode, prefix=""):
        self.out = out
        self.output_type = output_type  # as asked: "auto", "pdf" or "pdfa"
        self.mode = mode
        self.prefix = prefix
        self.chosen = None  # the type ocrmypdf was told to write, once the pages were scanned


_run = None


def follow(out, output_type, mode, prefix=""):
    """Sets up the hooks for the next `ocrmypdf.ocr` call; returns the record they fill in."""
    global _run
    _run = _Run(out, output_type, mode, prefix)
    return _run


class ProgressBar:
    """Takes the place of tqdm: every bar becomes a "stage" line and its updates "progress"
    lines. Created by ocrmypdf as tqdm would be (Ghostscript's follower never enters it)."""

    def __init__(self, total=None, desc=None, unit=None, unit_scale=1, disable=False,
                 **_ignored):
        self._run = None if disable else _run
        scale = unit_scale if isinstance(unit_scale, (int, float)) and unit_scale else 1
        self._scale = scale
        self._total = _number(total * scale) if isinstance(total, (int, float)) and total > 0 \
            else None
        self._count = 0
        if self._run is None:
            return
        # Only page counts may say "page": the app takes such a total as the file's page
        # count. ("OCR" counts two steps a page, scaled by one half.)
        self._run.out.stage(self._run.prefix + str(desc or "Working"), total=self._total,
                            unit="page" if unit == "page" else None)

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc_value, traceback):
        return False

    def update(self, n=1):
        if self._run is None:
            return
        self._count += n if isinstance(n, (int, float)) else 1
        current = self._count * self._scale
        if self._total is not None:
            current = min(current, self._total)
        self._run.out.progress(_number(current), self._total)


def _number(value):
    # Whole counts as integers: "3", not "3.0".
    return int(value) if float(value).is_integer() else value


@ocrmypdf.hookimpl
def get_progressbar_class():
    return ProgressBar


@ocrmypdf.hookimpl
def validate(pdfinfo, options):
    run = _run
    if run is None or run.output_type == "pdf":
        return
    # Without a text-keeping mode, any text ends the run before output is written; with force,
    # every page is rasterised, so no page keeps its own text.
    keeps_text = run.mode in ("skip", "redo") and any(page.has_text for page in pdfinfo)
    if not keeps_text:
        return
    if run.output_type == "pdfa":
        raise PdfaUnsafe()
    options.output_type = "pdf"
    run.chosen = "pdf"
    run.out.info("Pages of this file keep their own text, so it is saved as a regular PDF")
