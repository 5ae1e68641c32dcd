"""Opening PDFs and the checks every tool shares: encryption, damage and digital signatures."""

import os

import pikepdf

from . import liblog
from .protocol import Encrypted, InvalidInput, reason


liblog.capture()  # pikepdf logs


def display_name(path):
    return os.path.basename(str(path))


def open_pdf(path, allow_encrypted=False, name=None):
    """Opens `path` with pikepdf. `name` (for tools with several inputs) puts the file's name into
    the sentence. An encrypted file is refused unless `allow_encrypted`, also when it opens without
    a password: writing it out again would drop the author's restrictions."""
    label = f"“{name}” " if name else "This file "
    try:
        pdf = pikepdf.open(path)
    except pikepdf.PasswordError:
        raise Encrypted(f"{label}is encrypted or password-protected")
    except FileNotFoundError:
        raise InvalidInput(f"{label}no longer exists")
    except (pikepdf.PdfError, OSError, ValueError, RuntimeError) as e:
        raise InvalidInput(f"{label}isn't a readable PDF: {reason(e)}")
    if pdf.is_encrypted and not allow_encrypted:
        pdf.close()
        raise Encrypted(f"{label}is encrypted or password-protected")
    try:
        count = len(pdf.pages)
    except (pikepdf.PdfError, RuntimeError) as e:
        pdf.close()
        raise InvalidInput(f"{label}isn't a readable PDF: {reason(e)}")
    if count == 0:
        pdf.close()
        raise InvalidInput(f"{label}isn't a readable PDF: it has no pages")
    return pdf


def _fields(acroform):
    """Every field dictionary of the form, walking /Kids."""
    seen = set()
    stack = list(acroform.get("/Fields", pikepdf.Array()))
    while stack:
        field = stack.pop()
        if not isinstance(field, pikepdf.Dictionary):
            continue
        key = field.objgen if field.is_indirect else id(field)
        if key in seen:
            continue
        seen.add(key)
        yield field
        stack.extend(field.get("/Kids", pikepdf.Array()))


def _field_type(field):
    while isinstance(field, pikepdf.Dictionary):
        if "/FT" in field:
            return field.FT
        field = field.get("/Parent")
    return None


def is_signed(pdf):
    """True when the document carries a digital signature: a signature field with a value, or
    certification permissions. An empty signature field waiting to be signed does not count."""
    root = pdf.Root
    perms = root.get("/Perms")
    if isinstance(perms, pikepdf.Dictionary) and ("/DocMDP" in perms or "/UR3" in perms):
        return True
    acroform = root.get("/AcroForm")
    if not isinstance(acroform, pikepdf.Dictionary):
        return False
    for field in _fields(acroform):
        if _field_type(field) == pikepdf.Name.Sig and "/V" in field:
            return True
    return False


def _is_signature_value(field):
    """A signature field (or its widget) that holds a signature; empty ones wait to be signed."""
    node = field
    for _ in range(32):
        if not isinstance(node, pikepdf.Dictionary):
            return False
        if "/V" in node:
            return _field_type(field) == pikepdf.Name.Sig
        node = node.get("/Parent")
    return False


def drop_signatures(pdf):
    """Removes the signed signature fields, their widgets and certification permissions. A copied
    or rewritten document no longer matches its signature, so keeping them would show a broken
    signature. Empty signature fields stay."""
    root = pdf.Root
    if "/Perms" in root:
        del root["/Perms"]
    for page in pdf.pages:
        annots = page.obj.get("/Annots")
        if not isinstance(annots, pikepdf.Array):
            continue
        kept = [a for a in annots if not _is_signature_value(a)]
        if len(kept) != len(annots):
            page.obj.Annots = pikepdf.Array(kept)
    acroform = root.get("/AcroForm")
    if isinstance(acroform, pikepdf.Dictionary):
        fields = acroform.get("/Fields")
        if isinstance(fields, pikepdf.Array):
            kept = [f for f in fields if not _is_signature_value(f)]
            if len(kept) != len(fields):
                acroform.Fields = pikepdf.Array(kept)
                if "/SigFlags" in acroform:
                    del acroform["/SigFlags"]


# -- outlines and destinations ------------------------------------------------------------------

_MAX_OUTLINE_DEPTH = 32


class OutlineNode:
    __slots__ = ("title", "page", "children")

    def __init__(self, title, page, children):
        self.title = title      # text
        self.page = page        # 0-based page index, or None when it points nowhere in the file
        self.children = children


def page_indices(pdf):
    """Page object → its 0-based index, for resolving destinations."""
    return {page.obj.objgen: i for i, page in enumerate(pdf.pages)}


def resolve_destination(pdf, dest, indices, depth=0):
    """The 0-based page a destination or GoTo action points at, or None. Named destinations are
    looked up in the catalogue's /Dests and in the /Names tree."""
    if depth > 4 or dest is None:
        return None
    if isinstance(dest, pikepdf.Dictionary):
        if "/D" in dest:
            return resolve_destination(pdf, dest.D, indices, depth + 1)
        if dest.get("/S") == pikepdf.Name.GoTo:
            return resolve_destination(pdf, dest.get("/D"), indices, depth + 1)
        return None
    if isinstance(dest, pikepdf.Array):
        if len(dest) == 0:
            return None
        target = dest[0]
        if isinstance(target, pikepdf.Dictionary) and target.is_indirect:
            return indices.get(target.objgen)
        return None
    if isinstance(dest, (pikepdf.Name, pikepdf.String, str, bytes)):
        return resolve_destination(pdf, _named_destination(pdf, dest), indices, depth + 1)
    return None


def _named_destination(pdf, name):
    root = pdf.Root
    if isinstance(name, pikepdf.Name):
        dests = root.get("/Dests")
        if isinstance(dests, pikepdf.Dictionary):
            return dests.get(str(name))
        key = str(name)[1:]
    else:
        key = bytes(name) if isinstance(name, pikepdf.String) else name
        if isinstance(key, bytes):
            try:
                key = key.decode("latin-1")
            except UnicodeDecodeError:
                return None
    names = root.get("/Names")
    if isinstance(names, pikepdf.Dictionary) and "/Dests" in names:
        try:
            tree = pikepdf.NameTree(names.Dests)
            return tree.get(key)
        except (pikepdf.PdfError, TypeError, ValueError, KeyError):
            return None
    return None


def read_outline(pdf, indices=None):
    """The document's bookmarks as a tree of `OutlineNode`s (empty when it has none)."""
    if indices is None:
        indices = page_indices(pdf)
    outlines = pdf.Root.get("/Outlines")
    if not isinstance(outlines, pikepdf.Dictionary):
        return []
    seen = set()
    return _read_items(pdf, outlines.get("/First"), indices, seen, 0)


def _read_items(pdf, item, indices, seen, depth):
    nodes = []
    while isinstance(item, pikepdf.Dictionary) and depth < _MAX_OUTLINE_DEPTH:
        key = item.objgen if item.is_indirect else id(item)
        if key in seen:
            break
        seen.add(key)
        title = item.get("/Title")
        dest = item.get("/Dest")
        page = resolve_destination(pdf, dest if dest is not None else item.get("/A"), indices)
        children = _read_items(pdf, item.get("/First"), indices, seen, depth + 1)
        nodes.append(OutlineNode(str(title) if title is not None else "", page, children))
        item = item.get("/Next")
    return nodes
