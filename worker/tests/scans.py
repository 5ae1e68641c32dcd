"""Test PDFs for text extraction and OCR: "scanned" pages (text drawn into an image, no text
layer) and typed pages (a real text layer)."""

import io
import subprocess

import img2pdf
import pikepdf
from PIL import Image, ImageDraw, ImageFont
from reportlab.pdfgen import canvas

from pdfs import encrypt, orphan_pages, sign, truncate  # noqa: F401  (the shared damaged-file makers)

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
DPI = 300


def scan_image(lines, size=(1800, 900)):
    """A white page at 300 dpi with `lines` in large black type, as a scanner would see it."""
    image = Image.new("L", size, 255)
    draw = ImageDraw.Draw(image)
    font = ImageFont.truetype(FONT, 64)
    for i, line in enumerate(lines):
        draw.text((120, 120 + i * 110), line, font=font, fill=0)
    return image


def _png(image):
    buffer = io.BytesIO()
    image.save(buffer, format="PNG", dpi=(DPI, DPI))
    return buffer.getvalue()


def scan_pdf(path, pages, jpeg=False):
    """`pages`: a list of line lists, one image-only page each; stored as JPEG, as most scanners
    store them, or losslessly."""
    encode = _jpeg if jpeg else _png
    with open(path, "wb") as f:
        f.write(img2pdf.convert([encode(scan_image(lines)) for lines in pages]))
    return path


def _jpeg(image):
    buffer = io.BytesIO()
    image.save(buffer, format="JPEG", quality=90, dpi=(DPI, DPI))
    return buffer.getvalue()


def typed_pdf(path, pages, size=(432, 216)):
    """`pages`: a list of line lists, one text page each."""
    c = canvas.Canvas(str(path), pagesize=size)
    for lines in pages:
        c.setFont("Helvetica", 14)
        for i, line in enumerate(lines):
            c.drawString(36, size[1] - 40 - i * 20, line)
        c.showPage()
    c.save()
    return path


def join_pdfs(target, *sources):
    with pikepdf.new() as pdf:
        opened = [pikepdf.open(s) for s in sources]
        for source in opened:
            pdf.pages.extend(source.pages)
        pdf.save(target)
        for source in opened:
            source.close()
    return target


def page_texts(path):
    """pdftotext's text of each page."""
    text = subprocess.run(["pdftotext", "-q", "-enc", "UTF-8", str(path), "-"],
                          capture_output=True, check=True).stdout.decode()
    return text.split("\f")[:-1]


def claims_pdfa(path):
    with pikepdf.open(path) as pdf:
        meta = pdf.open_metadata()
        return meta.pdfa_status != ""
