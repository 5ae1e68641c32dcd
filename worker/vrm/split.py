"""Split: cuts one PDF into parts, one part per chunk, page, range or bookmark. Pages are copied
as they are (qpdf's page selection, which also carries the form fields of the copied pages)."""

import os

import pikepdf

from .pdf import drop_signatures, is_signed, open_pdf, page_indices, read_outline
from .protocol import InvalidInput, NothingToDo, OutputError


class Part:
    __slots__ = ("pages", "title")

    def __init__(self, pages, title=""):
        self.pages = pages      # 1-based page numbers, in order
        self.title = title

    def to_json(self):
        return {"start": self.pages[0], "end": self.pages[-1], "title": self.title,
                "pages": len(self.pages)}


def part_file_name(index):
    """The file name of the index-th part (from 1), as the app expects it."""
    return f"{index:04d}.part"


def run(request, out):
    source = request.get("input")
    folder = request.get("outputDir")
    if not isinstance(source, str) or not source:
        raise InvalidInput("The request has no “input” path")
    if not isinstance(folder, str) or not folder:
        raise InvalidInput("The request has no “outputDir” folder")
    options = request.get("options") or {}

    pdf = open_pdf(source)
    with pdf:
        count = len(pdf.pages)
        out.stage("Reading", total=count, unit="page")
        signed = is_signed(pdf)
        parts = plan_parts(pdf, options, out)
        out.progress(count, count)

    out.stage("Splitting", total=len(parts))
    os.makedirs(folder, exist_ok=True)
    for i, part in enumerate(parts, start=1):
        _write_part(source, part, os.path.join(folder, part_file_name(i)), signed)
        out.progress(i, len(parts))
    if signed:
        out.warning("The parts no longer carry the document's digital signature")
    return {"parts": [p.to_json() for p in parts], "partCount": len(parts), "pageCount": count}


def plan_parts(pdf, options, out):
    count = len(pdf.pages)
    mode = options.get("mode", "every")
    if mode == "every":
        every = options.get("every", 1)
        if not isinstance(every, int) or isinstance(every, bool) or every < 1:
            raise InvalidInput("The number of pages per part must be at least 1")
        return [Part(list(range(s, min(s + every, count + 1))))
                for s in range(1, count + 1, every)]
    if mode == "pages":
        return [Part([n]) for n in range(1, count + 1)]
    if mode == "ranges":
        return _range_parts(options.get("ranges"), count, out)
    if mode == "bookmarks":
        return _bookmark_parts(pdf)
    raise InvalidInput(f"Unknown way to split “{mode}”")


def _pages_phrase(count):
    return f"{count} page" if count == 1 else f"{count} pages"


def _page_ref(value, count):
    if value == "last":
        return count
    if isinstance(value, int) and not isinstance(value, bool) and value >= 1:
        return value
    raise InvalidInput("The page ranges couldn't be read")


def _range_parts(ranges, count, out):
    if not isinstance(ranges, list) or not ranges:
        raise InvalidInput("No page ranges were given")
    parts = []
    for item in ranges:
        if not isinstance(item, dict):
            raise InvalidInput("The page ranges couldn't be read")
        if "parity" in item:
            first = {"odd": 1, "even": 2}.get(item["parity"])
            if first is None:
                raise InvalidInput("The page ranges couldn't be read")
            pages = list(range(first, count + 1, 2))
            if not pages:
                out.warning(f"No {item['parity']} pages in this document's "
                            f"{_pages_phrase(count)}")
                continue
            parts.append(Part(pages))
            continue
        start = _page_ref(item.get("start"), count)
        end = _page_ref(item.get("end"), count)
        if start > count:
            out.warning(f"Pages {start}–{end} are beyond this document's "
                        f"{_pages_phrase(count)}: left out")
            continue
        if end < start:
            raise InvalidInput("The page ranges couldn't be read")
        parts.append(Part(list(range(start, min(end, count) + 1))))
    if not parts:
        raise InvalidInput(
            f"None of the page ranges fits this document's {_pages_phrase(count)}")
    return parts


def _bookmark_parts(pdf):
    count = len(pdf.pages)
    starts = {}
    for node in read_outline(pdf, page_indices(pdf)):
        if node.page is not None and node.page not in starts:
            starts[node.page] = node.title.strip()
    if not starts:
        raise NothingToDo("This document has no bookmarks")
    firsts = sorted(starts)
    parts = []
    if firsts[0] > 0:
        parts.append(Part(list(range(1, firsts[0] + 1))))
    for k, first in enumerate(firsts):
        stop = firsts[k + 1] if k + 1 < len(firsts) else count
        parts.append(Part(list(range(first + 1, stop + 1)), starts[first]))
    return parts


def _qpdf_range(pages):
    if pages == list(range(pages[0], pages[-1] + 1)):
        return f"{pages[0]}-{pages[-1]}"
    return ",".join(str(n) for n in pages)


def _write_part(source, part, target, signed):
    job = pikepdf.Job({"empty": "", "outputFile": target,
                       "pages": [{"file": source, "range": _qpdf_range(part.pages)}]})
    try:
        job.run()
    except OSError as e:
        raise OutputError(f"Could not write a part: {e.strerror or e}")
    except (pikepdf.PdfError, pikepdf.JobUsageError) as e:
        raise InvalidInput(f"This file couldn't be split: {' '.join(str(e).split())[:200]}")
    if job.exit_code not in (0, 3):  # 3: done, with warnings about the input
        raise InvalidInput("This file couldn't be split")
    if signed:
        _strip_signatures(target)


def _strip_signatures(path):
    temporary = path + ".tmp"
    with pikepdf.open(path) as part:
        drop_signatures(part)
        part.save(temporary)
    os.replace(temporary, path)
