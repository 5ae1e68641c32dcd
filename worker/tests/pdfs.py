"""Small PDFs made by the tests. Every page carries the text "MARK-<n>" (n = its page number in
the file it was made in), so that a test can tell which page ended up where."""

import re
import subprocess

import pikepdf
from PIL import Image
from reportlab.lib.utils import ImageReader
from reportlab.pdfgen import canvas


def text_pdf(path, pages, outline=None, size=(612, 792), title=None, fields=()):
    """`outline`: [(title, page number)] as top-level bookmarks. `fields`: text field names,
    one per page from page 1."""
    c = canvas.Canvas(str(path), pagesize=size)
    if title:
        c.setTitle(title)
    marks = {}
    for title_, page in outline or ():
        marks.setdefault(page, []).append(title_)
    for n in range(1, pages + 1):
        c.setFont("Helvetica", 24)
        c.drawString(72, size[1] - 100, f"MARK-{n}")
        for i, title_ in enumerate(marks.get(n, ())):
            key = f"b{n}_{i}"
            c.bookmarkPage(key)
            c.addOutlineEntry(title_, key, level=0)
        if n <= len(fields):
            c.acroForm.textfield(name=fields[n - 1], x=72, y=400, width=200, height=20)
        c.showPage()
    c.save()
    return path


def photo(width, height):
    """A photo-like image: smooth gradients with grain, poor for Flate, good for JPEG."""
    red = Image.linear_gradient("L").resize((width, height))
    green = Image.effect_noise((width, height), 30).point(lambda v: min(255, v + 40))
    blue = Image.radial_gradient("L").resize((width, height))
    return Image.merge("RGB", (red, green, blue))


def image_pdf(path, pages=2, pixels=(1600, 1200)):
    """Pages with a large lossless photo shown at about 400 dpi, and their marker text."""
    c = canvas.Canvas(str(path), pagesize=(612, 792))
    for n in range(1, pages + 1):
        c.setFont("Helvetica", 24)
        c.drawString(72, 700, f"MARK-{n}")
        c.drawImage(ImageReader(photo(*pixels)), 72, 300, width=288, height=216)
        c.linkURL("https://example.invalid/", (72, 690, 300, 720))
        c.showPage()
    c.save()
    return path


def encrypt(source, target, user="secret", owner="owner", allow_extract=True):
    with pikepdf.open(source) as pdf:
        pdf.save(target, encryption=pikepdf.Encryption(
            user=user, owner=owner, allow=pikepdf.Permissions(extract=allow_extract)))
    return target


def truncate(source, target):
    data = open(source, "rb").read()
    open(target, "wb").write(data[: len(data) // 2])
    return target


def orphan_pages(target, count=4):
    """Damaged the way real files are: the page tree is empty, yet says it holds `count` pages,
    which lie in the file unlinked. poppler counts them; qpdf finds no page."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [] /Count %d >>" % count]
    objects += [b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"] * count
    data = bytearray(b"%PDF-1.4\n")
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(data))
        data += b"%d 0 obj\n%s\nendobj\n" % (n, body)
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    data += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    open(target, "wb").write(bytes(data))
    return target


def sign(source, target):
    """Adds a signature field holding a (fake) signature value, as a signing tool leaves it."""
    with pikepdf.open(source) as pdf:
        value = pdf.make_indirect(pikepdf.Dictionary(
            Type=pikepdf.Name.Sig, Filter=pikepdf.Name("/Adobe.PPKLite"),
            SubFilter=pikepdf.Name("/adbe.pkcs7.detached"),
            ByteRange=pikepdf.Array([0, 0, 0, 0]), Contents=pikepdf.String(b"\0" * 64)))
        page = pdf.pages[0]
        field = pdf.make_indirect(pikepdf.Dictionary(
            FT=pikepdf.Name.Sig, T=pikepdf.String("Signature1"), V=value,
            Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget,
            Rect=pikepdf.Array([0, 0, 0, 0]), F=132, P=page.obj))
        annots = list(page.obj.get("/Annots", pikepdf.Array()))
        page.obj.Annots = pdf.make_indirect(pikepdf.Array(annots + [field]))
        pdf.Root.AcroForm = pdf.make_indirect(pikepdf.Dictionary(
            Fields=pikepdf.Array([field]), SigFlags=3))
        pdf.save(target)
    return target


def page_texts(path):
    text = subprocess.run(["pdftotext", "-q", str(path), "-"], capture_output=True,
                          check=True).stdout.decode()
    return text.split("\f")[:-1]


def markers(path):
    """The marker number of each page, in page order (None for a page without one)."""
    found = []
    for text in page_texts(path):
        match = re.search(r"MARK-(\d+)", text)
        found.append(int(match.group(1)) if match else None)
    return found


def page_count(path):
    with pikepdf.open(path) as pdf:
        return len(pdf.pages)


def name_destinations(source, target):
    """Rewrites the bookmarks to named destinations: the first in the catalogue's /Dests, the
    next in the /Names tree, the rest as GoTo actions to a name in that tree."""
    with pikepdf.open(source) as pdf:
        tree = pikepdf.NameTree.new(pdf)
        dests = pikepdf.Dictionary()
        item = pdf.Root.Outlines.First
        i = 0
        while True:
            dest = item.Dest
            del item["/Dest"]
            if i == 0:
                dests[f"/d{i}"] = dest
                item.Dest = pikepdf.Name(f"/d{i}")
            elif i == 1:
                tree[f"d{i}"] = dest
                item.Dest = pikepdf.String(f"d{i}")
            else:
                tree[f"d{i}"] = pikepdf.Dictionary(D=dest)
                item.A = pikepdf.Dictionary(S=pikepdf.Name.GoTo, D=pikepdf.String(f"d{i}"))
            i += 1
            if "/Next" not in item:
                break
            item = item.Next
        pdf.Root.Dests = pdf.make_indirect(dests)
        pdf.Root.Names = pikepdf.Dictionary(Dests=tree.obj)
        pdf.save(target)
    return target
