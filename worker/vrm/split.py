"""Split: cuts one PDF into parts, one part per chunk, page, range or bookmark. The source is read
once; each part gets copies of its pages as they are (nothing re-encoded), and the form fields
whose widgets sit on those pages."""

import logging
import os

import pikepdf

from .pdf import drop_signatures, is_signed, open_pdf, page_indices, read_outline
from .protocol import InvalidInput, NothingToDo, OutputError, reason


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

    with open_pdf(source) as pdf:
        count = len(pdf.pages)
        out.stage("Reading", total=count, unit="page")
        signed = is_signed(pdf)
        parts = plan_parts(pdf, options, out)
        form = _FormIndex(pdf)
        out.progress(count, count)

        out.stage("Splitting", total=len(parts))
        os.makedirs(folder, exist_ok=True)
        for i, part in enumerate(parts, start=1):
            _write_part(pdf, form, part, os.path.join(folder, part_file_name(i)), signed)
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


def _write_part(pdf, form, part, target, signed):
    try:
        with pikepdf.new() as copy:
            for n in part.pages:
                copy.pages.append(pdf.pages[n - 1])
            form.copy_fields(copy, {n - 1 for n in part.pages})
            if signed:
                drop_signatures(copy)
            # The part claims no less than the source's version: its objects may need it. It has
            # no XMP metadata to bring in line with that version.
            copy.save(target, min_version=pdf.pdf_version, fix_metadata_version=False)
    except OSError as e:
        raise OutputError(f"Could not write a part: {reason(e)}")
    except (pikepdf.PdfError, RuntimeError) as e:
        # qpdf's own words, with the file's path, stay in the job's log.
        logging.getLogger(__name__).error(" ".join(str(e).split()))
        raise InvalidInput(f"This file couldn't be split: {reason(e)}")


_MAX_FIELD_DEPTH = 32


class _FormIndex:
    """The source's form fields and the pages their widgets sit on, worked out once, so that each
    part gets a form holding only the fields (and kids of fields) shown on its own pages."""

    def __init__(self, pdf):
        self._pages_under = {}   # field or widget objgen -> 0-based pages of the widgets under it
        self._fields = []
        self._settings = {}
        form = pdf.Root.get("/AcroForm")
        if not isinstance(form, pikepdf.Dictionary):
            return
        widget_page = {}
        for i, page in enumerate(pdf.pages):
            annots = page.obj.get("/Annots")
            if not isinstance(annots, pikepdf.Array):
                continue
            for annot in annots:
                if isinstance(annot, pikepdf.Dictionary) and annot.is_indirect and \
                        annot.get("/Subtype") == pikepdf.Name.Widget:
                    widget_page[annot.objgen] = i
        for field in form.get("/Fields", pikepdf.Array()):
            if isinstance(field, pikepdf.Dictionary) and field.is_indirect:
                self._index(field, widget_page, 0)
                self._fields.append(field)
        # The appearance defaults the fields' widgets are drawn with.
        for key in ("/DA", "/DR", "/NeedAppearances", "/Q"):
            if key in form:
                self._settings[key] = form[key]

    def _index(self, node, widget_page, depth):
        key = node.objgen
        if key in self._pages_under:
            return self._pages_under[key]
        self._pages_under[key] = frozenset()  # a loop in /Kids ends here
        pages = set()
        if key in widget_page:
            pages.add(widget_page[key])
        if depth < _MAX_FIELD_DEPTH:
            for kid in self._kids(node):
                pages |= self._index(kid, widget_page, depth + 1)
        self._pages_under[key] = frozenset(pages)
        return self._pages_under[key]

    @staticmethod
    def _kids(node):
        kids = node.get("/Kids")
        if not isinstance(kids, pikepdf.Array):
            return []
        return [k for k in kids if isinstance(k, pikepdf.Dictionary) and k.is_indirect]

    def _shown(self, node, pages):
        return not self._pages_under.get(node.objgen, frozenset()).isdisjoint(pages)

    def copy_fields(self, copy, pages):
        """Gives `copy`, which holds the source's pages `pages` (0-based), its form."""
        fields = [self._copy_field(copy, f, pages, 0) for f in self._fields
                  if self._shown(f, pages)]
        if not fields:
            return
        form = pikepdf.Dictionary(Fields=pikepdf.Array(fields))
        for key, value in self._settings.items():
            form[key] = _copy_value(copy, value)
        copy.Root.AcroForm = copy.make_indirect(form)

    def _copy_field(self, copy, field, pages, depth):
        # The copy of a widget on a copied page is the very object that page points at.
        mine = copy.copy_foreign(field)
        if "/Kids" in field and depth < _MAX_FIELD_DEPTH:
            # Kids shown on other pages stay behind, and the pages they point at with them.
            mine.Kids = pikepdf.Array([self._copy_field(copy, kid, pages, depth + 1)
                                       for kid in self._kids(field) if self._shown(kid, pages)])
        return mine


def _copy_value(copy, value):
    """`value` of the source, as a value of `copy`. copy_foreign takes only indirect objects;
    making a direct one indirect in the source would make qpdf read the whole source first."""
    if isinstance(value, pikepdf.Object) and value.is_indirect:
        return copy.copy_foreign(value)
    if isinstance(value, pikepdf.Dictionary):
        return pikepdf.Dictionary({k: _copy_value(copy, v) for k, v in value.items()})
    if isinstance(value, pikepdf.Array):
        return pikepdf.Array([_copy_value(copy, v) for v in value])
    return value
