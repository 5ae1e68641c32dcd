"""Redaction of a PDF: what a first OCR pass reads is found, covered on pictures of the pages, and
OCRed again; the result is searched once more before it may stand.

Word boxes come from poppler's `pdftotext -tsv -cropbox` (points, from the top left of the crop
box), pages are drawn by `pdftoppm` at 300 dpi and put back together by img2pdf, so the redacted
file holds nothing but the painted pictures and the text the final pass reads from them.
"""

import os
import re
import shutil
import subprocess
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field

from ..protocol import InvalidInput, MissingComponent
from . import names
from .redactor import Redactor, normalised

DPI = 300
SCALE = DPI / 72.0
MARGIN_PX = 2
BORDER_PX = 2
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
# A painted box may be read back slightly off its place by the final pass.
TOLERANCE_PT = 2.0

NOT_CONFIRMED = ("Redaction couldn't be confirmed: personal information was still readable "
                 "after OCR, so the file wasn't saved")


@dataclass
class Word:
    text: str
    box: tuple          # (left, top, right, bottom) in points
    line: int
    start: int = 0      # the word's place in the page text
    end: int = 0


@dataclass
class Page:
    number: int
    width: float
    height: float
    words: list = field(default_factory=list)
    text: str = ""
    raw_words: list = field(default_factory=list)

    def readable(self):
        return any(any(c.isalnum() for c in w.text) for w in self.words)


def _tool(name):
    exe = shutil.which(name)
    if exe is None:
        raise MissingComponent(f"A required component is missing: {name}")
    return exe


def read_words(path):
    """Every page of `path` with its words, and its text rebuilt from them: a space between the
    words of a line, a line break after each line."""
    proc = subprocess.run([_tool("pdftotext"), "-q", "-tsv", "-cropbox", os.path.abspath(path),
                           "-"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
    if proc.returncode != 0:
        raise InvalidInput("The text of this file can't be read")
    pages = []
    line = -1
    for row in proc.stdout.decode("utf-8", "replace").split("\n")[1:]:
        cells = row.split("\t")
        if len(cells) < 12:
            continue
        try:
            level = int(cells[0])
            left, top, width, height = (float(c) for c in cells[6:10])
        except ValueError:
            continue
        if level == 1:
            # Only the size is worth reading from a page row.
            pages.append(Page(int(cells[1]), width, height))
        elif level == 4:
            line += 1
        elif level == 5 and pages:
            text = "\t".join(cells[11:])
            if text.strip():
                pages[-1].raw_words.append(Word(text, (left, top, left + width, top + height),
                                                line))
    for page in pages:
        _lay_out(page)
    return pages


def _box(words):
    return (min(w.box[0] for w in words), min(w.box[1] for w in words),
            max(w.box[2] for w in words), max(w.box[3] for w in words))


def _upright(words):
    """A line read left to right (not a column of words on a sideways page)."""
    left, top, right, bottom = _box(words)
    if len(words) == 1:
        word = words[0]
        return len(word.text) < 3 or right - left >= (bottom - top) / 2
    return right - left >= bottom - top


def _rows(words):
    """Lines as a reader sees them. poppler cuts the text layer of an OCR pass into pieces (each
    word is placed on its own), so the pieces of one row are joined again by their height on
    the page; a piece whose words run down the page stays as poppler made it."""
    pieces = {}
    for word in words:
        pieces.setdefault(word.line, []).append(word)
    rows = []
    upright = sorted((p for p in pieces.values() if _upright(p)),
                     key=lambda p: (_box(p)[1] + _box(p)[3]) / 2)
    for piece in upright:
        top, bottom = _box(piece)[1], _box(piece)[3]
        row = rows[-1] if rows else None
        if row is not None:
            overlap = min(bottom, row["bottom"]) - max(top, row["top"])
            if overlap >= 0.5 * min(bottom - top, row["bottom"] - row["top"]):
                row["words"] += piece
                row["top"], row["bottom"] = min(top, row["top"]), max(bottom, row["bottom"])
                continue
        rows.append({"words": list(piece), "top": top, "bottom": bottom})
    lines = [sorted(r["words"], key=lambda w: w.box[0]) for r in rows]
    return lines + [p for p in pieces.values() if not _upright(p)]


def _lay_out(page):
    parts = []
    pos = 0
    page.words = []
    for n, line in enumerate(_rows(page.raw_words)):
        for i, word in enumerate(line):
            if parts:
                parts.append(" " if i else "\n")
                pos += 1
            word.line = n
            word.start, word.end = pos, pos + len(word.text)
            parts.append(word.text)
            pos = word.end
            page.words.append(word)
    if parts:
        parts.append("\n")
    page.text = "".join(parts)


def touched(page, start, end):
    """The words a hit touches, whole."""
    return [w for w in page.words if w.start < end and start < w.end]


def ink(word):
    """Where a word's letters may stand. An OCR text layer spreads each word and a space over
    the word's width, so poppler's box ends a letter short; and letters hang below the baseline
    that a layer without descent gives as the bottom. A typed page's box only grows a little."""
    left, top, right, bottom = word.box
    return (left, top, right + (right - left) / max(1, len(word.text)),
            bottom + 0.25 * (bottom - top))


def cover(page, hits):
    """Boxes to paint: per hit and per line, the union of its words' boxes, in points, with the
    text to write into the first one. [(box, text)]."""
    boxes = []
    for hit, text in hits:
        lines = {}
        for word in touched(page, hit.start, hit.end):
            lines.setdefault(word.line, []).append(ink(word))
        for n, key in enumerate(sorted(lines)):
            b = lines[key]
            boxes.append(((min(x[0] for x in b), min(x[1] for x in b),
                           max(x[2] for x in b), max(x[3] for x in b)), text if n == 0 else ""))
    return boxes


def find(pages, redactor, settings, out):
    """The hits of every page as [(hit, replacement)], and how many pages have no readable word."""
    out.stage("Finding", total=len(pages), unit="page")
    hits = []
    for n, page in enumerate(pages, 1):
        hits.append(redactor.find(page.text))
        out.progress(n, len(pages))
    if settings.needs_name_model():
        spans, _ = names.find_names([p.text for p in pages], settings, out)
        hits = [redactor.find(page.text, s) for page, s in zip(pages, spans)]
    unread = sum(1 for page in pages if not page.readable())
    return [redactor.hide(page.text, page.number, hits=h)[1] for page, h in zip(pages, hits)], \
        unread


# -- painting -----------------------------------------------------------------------------------

def _font(size):
    from PIL import ImageFont
    return ImageFont.truetype(FONT, size)


def paint(image, boxes):
    """White boxes with a thin black border over `image` (a 300 dpi picture of the page), each with
    its label fitted inside in black."""
    from PIL import ImageDraw

    draw = ImageDraw.Draw(image)
    black = 0 if image.mode in ("L", "1") else (0, 0, 0)
    white = 255 if image.mode in ("L", "1") else (255, 255, 255)
    for (left, top, right, bottom), text in boxes:
        rect = [round(left * SCALE) - MARGIN_PX, round(top * SCALE) - MARGIN_PX,
                round(right * SCALE) + MARGIN_PX, round(bottom * SCALE) + MARGIN_PX]
        draw.rectangle(rect, fill=white, outline=black, width=BORDER_PX)
        if not text:
            continue
        inner_w = rect[2] - rect[0] - 4 * BORDER_PX
        inner_h = rect[3] - rect[1] - 4 * BORDER_PX
        size = max(6, int(inner_h * 0.8))
        font = _font(size)
        while size > 6 and draw.textlength(text, font=font) > inner_w:
            size -= 1
            font = _font(size)
        x0, y0, x1, y1 = draw.textbbox((0, 0), text, font=font)
        x = rect[0] + (rect[2] - rect[0] - (x1 - x0)) / 2 - x0
        y = rect[1] + (rect[3] - rect[1] - (y1 - y0)) / 2 - y0
        draw.text((x, y), text, font=font, fill=black)
    return image


def _gray_if_gray(image):
    """A page without colour as one channel, not three: the final pass and its PDF/A
    conversion then have a third of the pixels to go through."""
    if image.mode != "RGB":
        return image
    from PIL import ImageChops

    r, g, b = image.split()
    if ImageChops.difference(r, g).getbbox() or ImageChops.difference(r, b).getbbox():
        return image
    return r


def _render(pdf, number, prefix):
    subprocess.run([_tool("pdftoppm"), "-q", "-r", str(DPI), "-cropbox", "-png", "-f",
                    str(number), "-l", str(number), "-singlefile", os.path.abspath(pdf), prefix],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    return prefix + ".png"


def _redact_page(pdf, number, boxes, scratch):
    import img2pdf
    from PIL import Image

    prefix = os.path.join(scratch, f"page-{number:05d}")
    png = _render(pdf, number, prefix)
    try:
        with Image.open(png) as image:
            image.load()
            painted = paint(_gray_if_gray(image), boxes)
            # Quick to write: the final pass compresses the page again anyway.
            painted.save(png, dpi=(DPI, DPI), compress_level=1)
        target = prefix + ".pdf"
        with open(target, "wb") as f:
            f.write(img2pdf.convert(png, layout_fun=img2pdf.get_fixed_dpi_layout_fun((DPI, DPI)),
                                    nodate=True))
        return target
    finally:
        # The picture shows the page as it was: it goes as soon as its page is built.
        _unlink(png)


def build_redacted(pdf, pages, boxes, scratch, jobs, out, painter=None):
    """The redacted copy of `pdf` (painted pictures only), at most `jobs` pages at a time."""
    import pikepdf

    painter = painter or _redact_page
    out.stage("Redacting", total=len(pages), unit="page")
    target = os.path.join(scratch, "redacted.pdf")
    done = 0
    parts = [None] * len(pages)
    try:
        with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
            futures = [pool.submit(painter, pdf, page.number, page_boxes, scratch)
                       for page, page_boxes in zip(pages, boxes)]
            for i, future in enumerate(futures):
                parts[i] = future.result()
                done += 1
                out.progress(done, len(pages))
        sources = [pikepdf.open(part) for part in parts]
        try:
            with pikepdf.new() as joined:
                for src in sources:
                    joined.pages.extend(src.pages)
                joined.save(target)
        finally:
            for src in sources:
                src.close()
    finally:
        for part in parts:
            if part:
                _unlink(part)
    return target


def _unlink(path):
    try:
        os.unlink(path)
    except OSError:
        pass


# -- checking -----------------------------------------------------------------------------------

def _inside(word, boxes):
    cx = (word.box[0] + word.box[2]) / 2
    cy = (word.box[1] + word.box[3]) / 2
    return any(b[0] - TOLERANCE_PT <= cx <= b[2] + TOLERANCE_PT and
               b[1] - TOLERANCE_PT <= cy <= b[3] + TOLERANCE_PT for b, _ in boxes)


def _whole(value):
    return re.compile(rf"(?<![^\W_]){re.escape(value)}(?![^\W_])")


def check(output, sidecar, redactor, painted):
    """Fails closed: any finding outside the painted boxes, or any hidden value anywhere in the
    text layer or the sidecar, deletes the output and the sidecar."""
    pages = read_words(output)
    texts = [normalised(p.text) for p in pages]
    if sidecar and os.path.exists(sidecar):
        with open(sidecar, encoding="utf-8", errors="replace") as f:
            texts.append(normalised(f.read()))
    clean = len(pages) == len(painted)
    for page, boxes in zip(pages, painted):
        for hit in redactor.find(page.text):
            words = touched(page, hit.start, hit.end)
            if not words or not all(_inside(w, boxes) for w in words):
                clean = False
    patterns = [_whole(v) for v in redactor.hidden if v]
    if clean and any(p.search(t) for p in patterns for t in texts):
        clean = False
    if not clean:
        for path in (output, sidecar):
            if path:
                _unlink(path)
        raise InvalidInput(NOT_CONFIRMED)


def redact_pdf(source, target, sidecar, scratch, settings, jobs, out, ocr_pass):
    """The whole redacting OCR of `source` into `target`. `ocr_pass(source, target, final)` runs
    ocrmypdf (the user's settings for the first pass, the final ones for the second) and returns
    its code (0, or 10 when PDF/A conversion failed). Returns (code, extras)."""
    first = os.path.join(scratch, "first.pdf")
    ocr_pass(source, first, False)
    pages = read_words(first)
    redactor = Redactor(settings, os.path.basename(source))
    found, unread = find(pages, redactor, settings, out)
    boxes = [cover(page, hits) for page, hits in zip(pages, found)]
    redacted = build_redacted(first, pages, boxes, scratch, jobs, out)
    _unlink(first)
    code = ocr_pass(redacted, target, True)
    _unlink(redacted)
    out.stage("Checking", total=len(pages), unit="page")
    check(target, sidecar, redactor, boxes)
    out.progress(len(pages), len(pages))
    name = redactor.hide_name(os.path.basename(source))
    return code, {"pageCount": len(pages), **redactor.extras(len(pages), unread, name)}

