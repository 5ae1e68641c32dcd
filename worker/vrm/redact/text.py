"""Redaction of extracted text, page by page, so that every hit knows its page."""

import os

from . import names
from .redactor import Redactor


def redact_pages(pages, settings, source, out):
    """(redacted pages, the `Redactor` with its counts and codes, the file name for the log)."""
    file_name = os.path.basename(source)
    redactor = Redactor(settings, file_name)
    spans, name_spans = [()] * len(pages), [()]
    if settings.needs_name_model():
        spans, name_spans = names.find_names(pages, settings, out, others=[file_name])
    result = [redactor.hide(text, n, page_spans)[0]
              for n, (text, page_spans) in enumerate(zip(pages, spans), 1)]
    return result, redactor, redactor.hide_name(file_name, name_spans[0])
