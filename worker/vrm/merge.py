"""Merge: joins the PDFs of a group, in the group's order, into one PDF. Pages are copied as they
are; form fields come along (a name taken by an earlier file gets a number), and the outline gets
one bookmark per file."""

import os

import pikepdf

from .pdf import display_name, drop_signatures, is_signed, open_pdf, read_outline
from .protocol import OutputError, reason


def run(request, out):
    inputs = request.path("inputs")
    target = request.path("output")
    options = request.options
    sources = []
    try:
        # Every file is checked before any work, so a bad file late in the group fails at once.
        for path in inputs:
            sources.append(open_pdf(path, name=display_name(path)))
        merged, renamed = _merging(inputs, sources, options, out)
        page_count = len(merged.pages)
        _saving(merged, target, out)
    finally:
        for source in sources:
            source.close()
    return {"fileCount": len(inputs), "pageCount": page_count, "fieldsRenamed": renamed}


def _merging(inputs, sources, options, out):
    """The pages of all sources in order, one form, one outline; (the merged PDF, form fields
    renamed)."""
    bookmarks = options.get("bookmarks", True) is not False
    keep_outlines = options.get("keepOutlines", True) is not False
    blank_after_odd = options.get("blankAfterOdd", False) is True
    title = options.get("title")

    counts = [len(s.pages) for s in sources]
    total = sum(counts)
    out.stage("Merging", total=total, unit="page")
    merged = pikepdf.new()
    form = _FormMerger(merged)
    entries = []
    signed = False
    copied = 0
    for i, (path, source) in enumerate(zip(inputs, sources)):
        first = len(merged.pages)
        tree = read_outline(source) if keep_outlines else []
        merged.pages.extend(source.pages)
        form.add(source)
        signed = signed or is_signed(source)
        entries.append((_stem(path), first, tree))
        if blank_after_odd and counts[i] % 2 == 1 and i < len(sources) - 1:
            _append_blank_like(merged, merged.pages[-1])
        copied += counts[i]
        out.progress(copied, total)
    form.finish()
    if signed:
        drop_signatures(merged)
        out.warning("The merged file no longer carries the digital signatures of its files")
    _build_outline(merged, entries, bookmarks, keep_outlines)
    _set_title(merged, title if isinstance(title, str) and title else _own_title(sources[0]))
    return merged, form.renamed


def _saving(merged, target, out):
    out.stage("Saving", total=100)
    try:
        merged.save(target, progress=lambda percent: out.progress(percent, 100))
    except OSError as e:
        raise OutputError(f"Could not write the merged file: {reason(e)}")


def _stem(path):
    name = display_name(path)
    stem, ext = os.path.splitext(name)
    return stem if ext else name


def _append_blank_like(pdf, page):
    """A blank page of the same size and orientation as `page`."""
    box = [float(v) for v in page.mediabox]
    blank = pdf.add_blank_page(page_size=(box[2] - box[0], box[3] - box[1]))
    blank.obj.MediaBox = pikepdf.Array(box)
    rotate = page.obj.get("/Rotate")
    if rotate is not None:
        blank.obj.Rotate = int(rotate)


def _own_title(pdf):
    try:
        with pdf.open_metadata(set_pikepdf_as_editor=False, update_docinfo=False) as meta:
            xmp = meta.get("dc:title")
            if xmp:
                return str(xmp)
    except Exception:
        pass
    info = pdf.trailer.get("/Info")
    value = info.get("/Title") if isinstance(info, pikepdf.Dictionary) else None
    text = str(value).strip() if value is not None else ""
    return text or None


def _set_title(pdf, title):
    if not title:
        return
    with pdf.open_metadata(set_pikepdf_as_editor=False) as meta:
        meta["dc:title"] = title
    pdf.docinfo["/Title"] = title


def _outline_items(nodes, offset):
    items = []
    for node in nodes:
        item = pikepdf.OutlineItem(node.title, node.page + offset if node.page is not None
                                   else None)
        item.children.extend(_outline_items(node.children, offset))
        items.append(item)
    return items


def _build_outline(pdf, entries, bookmarks, keep_outlines):
    if not bookmarks and not keep_outlines:
        return
    with pdf.open_outline() as outline:
        for stem, first, tree in entries:
            own = _outline_items(tree, first) if keep_outlines else []
            if bookmarks:
                item = pikepdf.OutlineItem(stem, first)
                item.children.extend(own)
                outline.root.append(item)
            else:
                outline.root.extend(own)


class _FormMerger:
    """Collects the form fields of the merged files into one form."""

    def __init__(self, pdf):
        self._pdf = pdf
        self._fields = []
        self._names = set()
        self._resources = pikepdf.Dictionary()
        self._appearance = None
        self._need_appearances = False
        self.renamed = 0

    def add(self, source):
        form = source.Root.get("/AcroForm")
        if not isinstance(form, pikepdf.Dictionary):
            return
        names = set()
        for field in form.get("/Fields", pikepdf.Array()):
            if not isinstance(field, pikepdf.Dictionary) or not field.is_indirect:
                continue
            # The copy is the object the copied widgets already point at.
            copy = self._pdf.copy_foreign(field)
            name = str(copy.T) if "/T" in copy else None
            if name is not None and name in self._names:
                name = self._free_name(name, names)
                copy.T = pikepdf.String(name)
                self.renamed += 1
            if name is not None:
                names.add(name)
            self._fields.append(copy)
        self._names |= names
        if self._appearance is None and "/DA" in form:
            self._appearance = pikepdf.String(bytes(form.DA))
        if form.get("/NeedAppearances", False):
            self._need_appearances = True
        resources = form.get("/DR")
        if isinstance(resources, pikepdf.Dictionary):
            self._add_resources(source, resources)

    def _free_name(self, name, taken_here):
        k = 1
        while f"{name}+{k}" in self._names or f"{name}+{k}" in taken_here:
            k += 1
        return f"{name}+{k}"

    def _add_resources(self, source, resources):
        for category, entries in resources.items():
            if not isinstance(entries, pikepdf.Dictionary):
                continue
            mine = self._resources.get(category)
            if mine is None:
                mine = pikepdf.Dictionary()
                self._resources[category] = mine
            for key, value in entries.items():
                if key in mine:
                    continue  # the earlier file's resource of that name wins
                if not value.is_indirect:
                    value = source.make_indirect(value)
                mine[key] = self._pdf.copy_foreign(value)

    def finish(self):
        if not self._fields:
            return
        form = pikepdf.Dictionary(Fields=pikepdf.Array(self._fields))
        if len(self._resources):
            form.DR = self._resources
        if self._appearance is not None:
            form.DA = self._appearance
        if self._need_appearances:
            form.NeedAppearances = True
        self._pdf.Root.AcroForm = self._pdf.make_indirect(form)
