"""Split with pikepdf: the source is read once and each part gets copies of its pages and the
form fields whose widgets sit on them."""

import logging
import os

import pikepdf

from .pdf import drop_signatures, is_signed, open_pdf
from .protocol import InvalidInput, OutputError, reason
from .split import part_file_name, plan_parts


def split_pdf(source, folder, options, out):
    """Writes the parts into `folder`: (the parts, the source's page count)."""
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
    return parts, count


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
