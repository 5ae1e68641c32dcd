"""PDFs made on the spot for the end-to-end tests and the benchmarks.

Every generator is deterministic for a given seed, and every page carries words that
pdftotext can find again, so that a test can tell that the text survived the tool."""

import io
import random
import subprocess

import img2pdf
import pikepdf
from PIL import Image, ImageDraw, ImageFont
from reportlab.lib.utils import ImageReader
from reportlab.pdfgen import canvas

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
VOCABULARY = ("invoice account harbour report summary quarterly customer balance payment "
              "statement delivery address reference total amount period service").split()


def words(rng, n):
    return " ".join(rng.choice(VOCABULARY) for _ in range(n))


def photo(width, height, seed=0):
    """Smooth gradients with grain: poor for Flate, good for JPEG, so there is much to gain."""
    rng = random.Random(seed)
    red = Image.linear_gradient("L").rotate(rng.randrange(360)).resize((width, height))
    green = Image.effect_noise((width, height), 20 + seed % 20).point(lambda v: min(255, v + 40))
    blue = Image.radial_gradient("L").resize((width, height))
    return Image.merge("RGB", (red, green, blue))


def image_pdf(path, pages=2, pixels=(1600, 1200), seed=0):
    """Pages with a large lossless photo shown at about 400 dpi, and a line of text."""
    rng = random.Random(seed)
    c = canvas.Canvas(str(path), pagesize=(612, 792))
    for n in range(1, pages + 1):
        c.setFont("Helvetica", 14)
        c.drawString(72, 720, f"PAGE-{n} {words(rng, 6)}")
        c.drawImage(ImageReader(photo(*pixels, seed=seed * 31 + n)), 72, 300, width=288, height=216)
        c.showPage()
    c.save()
    return str(path)


def text_pdf(path, pages=2, lines=30, seed=0, marker="PAGE"):
    """Text pages only; page n starts with "{marker}-n"."""
    rng = random.Random(seed)
    c = canvas.Canvas(str(path), pagesize=(612, 792))
    for n in range(1, pages + 1):
        c.setFont("Helvetica", 11)
        c.drawString(72, 740, f"{marker}-{n}")
        for line in range(lines):
            c.drawString(72, 720 - line * 20, words(rng, 9))
        c.showPage()
    c.save()
    return str(path)


def scanned_pdf(path, pages=1, seed=0, lines=25, dpi=300):
    """A scan: each page one grey-scale image of printed text, with no text layer at all.
    Returns the words printed on the pages."""
    rng = random.Random(seed)
    font = ImageFont.truetype(FONT, 40 * dpi // 300)
    printed = []
    images = []
    for _ in range(pages):
        image = Image.new("L", (int(8.27 * dpi), int(11.69 * dpi)), 255)
        draw = ImageDraw.Draw(image)
        for line in range(lines):
            text = words(rng, rng.randrange(4, 9))
            printed.extend(text.split())
            draw.text((150 * dpi // 300, (150 + line * 80) * dpi // 300), text, font=font, fill=0)
        buffer = io.BytesIO()
        image.save(buffer, format="PNG", dpi=(dpi, dpi))
        images.append(buffer.getvalue())
    with open(path, "wb") as f:
        f.write(img2pdf.convert(images))
    return printed


def page_count(path):
    with pikepdf.open(path) as pdf:
        return len(pdf.pages)


def pdf_text(path):
    return subprocess.run(["pdftotext", "-q", str(path), "-"], capture_output=True, text=True,
                          check=True).stdout


def pages_pdf(path, pages):
    """Text pages of the given lines, one list of lines per page."""
    c = canvas.Canvas(str(path), pagesize=(612, 792))
    for lines in pages:
        c.setFont("Helvetica", 12)
        for n, line in enumerate(lines):
            c.drawString(72, 720 - n * 22, line)
        c.showPage()
    c.save()
    return str(path)


def lines_pdf(path, lines):
    """One text page holding exactly the given lines, for tests that look for given words."""
    return pages_pdf(path, [lines])
