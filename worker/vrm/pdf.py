"""Opening PDFs and the checks every tool shares: encryption, damage and digital signatures."""

import os

import pikepdf

from .protocol import Encrypted, InvalidInput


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
        raise InvalidInput(f"{label}isn't a readable PDF: {_reason(e)}")
    if pdf.is_encrypted and not allow_encrypted:
        pdf.close()
        raise Encrypted(f"{label}is encrypted or password-protected")
    try:
        count = len(pdf.pages)
    except (pikepdf.PdfError, RuntimeError) as e:
        pdf.close()
        raise InvalidInput(f"{label}isn't a readable PDF: {_reason(e)}")
    if count == 0:
        pdf.close()
        raise InvalidInput(f"{label}isn't a readable PDF: it has no pages")
    return pdf


def _reason(e):
    text = " ".join(str(e).split())
    # qpdf prefixes its messages with the file name; the sentence already says which file.
    if ": " in text and os.sep in text.split(": ", 1)[0]:
        text = text.split(": ", 1)[1]
    return text[:200] or type(e).__name__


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


def drop_signatures(pdf):
    """Removes signature fields, their widgets and certification permissions. A copied or rewritten
    document no longer matches its signature, so keeping the fields would show a broken one."""
    root = pdf.Root
    if "/Perms" in root:
        del root["/Perms"]
    for page in pdf.pages:
        annots = page.obj.get("/Annots")
        if not isinstance(annots, pikepdf.Array):
            continue
        kept = [a for a in annots
                if not (isinstance(a, pikepdf.Dictionary) and _field_type(a) == pikepdf.Name.Sig)]
        if len(kept) != len(annots):
            page.obj.Annots = pikepdf.Array(kept)
    acroform = root.get("/AcroForm")
    if isinstance(acroform, pikepdf.Dictionary):
        fields = acroform.get("/Fields")
        if isinstance(fields, pikepdf.Array):
            acroform.Fields = pikepdf.Array(
                f for f in fields if _field_type(f) != pikepdf.Name.Sig)
        if "/SigFlags" in acroform:
            del acroform["/SigFlags"]
