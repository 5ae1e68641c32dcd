"""Split: cuts one PDF into parts, one part per chunk, page, range or bookmark. The source is read
once; each part gets copies of its pages as they are (nothing re-encoded), and the form fields
whose widgets sit on those pages.

Cutting a plain file (no form, no signature, not encrypted) into parts of so many pages is left
to qpdf's command line, which does it faster than loading pikepdf takes; everything else is done
with pikepdf (vrm/part_copy.py)."""

import os

from . import qpdf
from .protocol import InvalidInput, NothingToDo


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
    source = request.path("input")
    folder = request.path("output_dir")
    options = request.options

    every = _pages_per_part(options)
    count = qpdf.plain_page_count(source) if every is not None else None
    if count is not None:
        parts = _every_parts(count, every)
        if _split_by_qpdf(source, folder, count, every, parts, out):
            return _result(parts, count)

    from .part_copy import split_pdf
    parts, count = split_pdf(source, folder, options, out)
    return _result(parts, count)


def _result(parts, count):
    return {"parts": [p.to_json() for p in parts], "partCount": len(parts), "pageCount": count}


def _pages_per_part(options):
    """The pages per part of the modes that cut into equal parts, else None."""
    mode = options.get("mode", "every")
    if mode == "pages":
        return 1
    if mode != "every":
        return None
    every = options.get("every", 1)
    if not isinstance(every, int) or isinstance(every, bool) or every < 1:
        raise InvalidInput("The number of pages per part must be at least 1")
    return every


def _every_parts(count, every):
    return [Part(list(range(s, min(s + every, count + 1)))) for s in range(1, count + 1, every)]


def _split_by_qpdf(source, folder, count, every, parts, out):
    """Writes the parts with qpdf; False (with nothing written) when qpdf could not."""
    out.stage("Reading", total=count, unit="page")
    out.progress(count, count)
    out.stage("Splitting", total=len(parts))
    os.makedirs(folder, exist_ok=True)
    written = [0]

    def on_file():
        written[0] += 1
        out.progress(min(written[0], len(parts)), len(parts))

    files = qpdf.split_every(source, folder, every, on_file)
    if files is None or sorted(files) != [part.pages[0] for part in parts]:
        for name in (files or {}).values():
            os.unlink(os.path.join(folder, name))
        return False
    for i, part in enumerate(parts, start=1):
        os.rename(os.path.join(folder, files[part.pages[0]]),
                  os.path.join(folder, part_file_name(i)))
    return True


def plan_parts(pdf, options, out):
    count = len(pdf.pages)
    every = _pages_per_part(options)
    if every is not None:
        return _every_parts(count, every)
    mode = options.get("mode", "every")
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
    from .pdf import page_indices, read_outline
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


