"""The pieces of a redacting OCR run, on typed PDFs (their text layer stands in for what an OCR
pass reads): words and page text from poppler, the boxes a hit covers, the painted copy and the
final check."""

import os

import pikepdf
import pytest
from PIL import Image

from scans import page_texts, typed_pdf
from vrm.protocol import Request, WorkerError
from vrm.redact import scan
from vrm.redact.redactor import Redactor
from vrm.redact.settings import read_settings


class Out:
    def __init__(self):
        self.lines = []

    def stage(self, desc, total=None, unit=None):
        self.lines.append(("stage", desc, total))

    def progress(self, current, total=None):
        self.lines.append(("progress", current, total))


def settings(**redact):
    return read_settings(Request.from_value({"redact": {"enabled": True, **redact}}), "ocr")


@pytest.fixture
def document(tmp_path):
    """Three pages: card and name, an empty page, an SSN on a page turned by 90 degrees."""
    path = typed_pdf(tmp_path / "doc.pdf", [
        ["Card 4111 1111 1111 1111 here", "Client Anita", "Rao signed"],
        [],
        ["Rotated SSN 536-90-4399 end"]])
    with pikepdf.open(path, allow_overwriting_input=True) as pdf:
        pdf.pages[2].Rotate = 90
        pdf.save(path)
    return path


def test_pages_are_rebuilt_from_their_words(document):
    pages = scan.read_words(document)
    assert [p.text for p in pages] == [
        "Card 4111 1111 1111 1111 here\nClient Anita\nRao signed\n", "",
        "Rotated SSN 536-90-4399 end\n"]
    assert [p.readable() for p in pages] == [True, False, True]
    word = pages[0].words[1]
    assert pages[0].text[word.start:word.end] == "4111"


def test_hits_cover_whole_words_line_by_line_with_the_label_once(document):
    pages = scan.read_words(document)
    redactor = Redactor(settings(terms=["ita Rao", "Anita Rao"]), "doc.pdf")
    found, unread = scan.find(pages, redactor, redactor.settings, Out())
    assert unread == 1
    assert [(h.tag, text) for h, text in found[0]] == [("CARD", "[CARD]"),
                                                       ("REDACTED", "[REDACTED]")]
    boxes = scan.cover(pages[0], found[0])
    words = {w.text: w.box for w in pages[0].words}
    assert [text for _, text in boxes] == ["[CARD]", "[REDACTED]", ""]
    inked = {w.text: scan.ink(w) for w in pages[0].words}
    assert boxes[0][0][0] == words["4111"][0] and boxes[0][0][2] == inked["1111"][2]
    assert boxes[1][0] == inked["Anita"] and boxes[2][0] == inked["Rao"]
    assert inked["Rao"][2] > words["Rao"][2] and inked["Rao"][3] > words["Rao"][3]


def _dark(image, box):
    crop = image.convert("L").crop([round(v * scan.SCALE) for v in box])
    return {i for i, v in enumerate(crop.getdata()) if v < 128}


def test_the_painted_copy_holds_pictures_only_with_the_words_covered(document, tmp_path):
    pages = scan.read_words(document)
    redactor = Redactor(settings(), "doc.pdf")
    found, _ = scan.find(pages, redactor, redactor.settings, Out())
    boxes = [scan.cover(p, f) for p, f in zip(pages, found)]
    scratch = tmp_path / "scratch"
    scratch.mkdir()
    out = Out()
    redacted = scan.build_redacted(str(document), pages, boxes, str(scratch), 2, out)
    assert os.listdir(scratch) == ["redacted.pdf"]
    assert [t.strip() for t in page_texts(redacted)] == ["", "", ""]
    with pikepdf.open(redacted) as pdf:
        assert len(pdf.pages) == 3
        assert [round(float(v)) for v in pdf.pages[2].mediabox] == [0, 0, 216, 432]
    for number, page_boxes in ((1, boxes[0]), (3, boxes[2])):
        scan._render(str(document), number, str(tmp_path / "before"))
        scan._render(redacted, number, str(tmp_path / "after"))
        with Image.open(tmp_path / "before.png") as before, \
                Image.open(tmp_path / "after.png") as after:
            for box, _ in page_boxes:
                inner = (box[0] + 1, box[1] + 1, box[2] - 1, box[3] - 1)
                ink = _dark(before, inner)
                assert len(ink) > 100
                # What is dark now is the label, not the words it covers.
                assert len(ink & _dark(after, inner)) < len(ink) / 3
    assert ("stage", "Redacting", 3) in out.lines and out.lines[-1] == ("progress", 3, 3)


def test_the_check_fails_closed_and_deletes_what_was_written(tmp_path):
    redactor = Redactor(settings(terms=["Anita Rao"]), "doc.pdf")
    source = scan.read_words(typed_pdf(tmp_path / "src.pdf", [["Card 4111 1111 1111 1111"]]))
    found, _ = scan.find(source, redactor, redactor.settings, Out())
    painted = [scan.cover(source[0], found[0])]

    def attempt(lines, sidecar_text=None):
        output = typed_pdf(tmp_path / "out.pdf", [lines])
        sidecar = tmp_path / "out.txt"
        if sidecar_text is not None:
            sidecar.write_text(sidecar_text)
        try:
            scan.check(str(output), str(sidecar), redactor, painted)
            return True
        except WorkerError as e:
            assert (e.code, e.msg) == (2, scan.NOT_CONFIRMED)
            assert not output.exists() and not sidecar.exists()
            return False

    # What was painted reads back as its label; a look-alike inside the box is passed over.
    assert attempt(["Card [CARD]"], "Card [CARD]")
    assert attempt(["Card 5555 5555 5555 4444"])
    # Found outside the painted boxes, or a hidden value anywhere: nothing stands.
    assert not attempt(["Card [CARD]", "Anita Rao"])
    assert not attempt(["Card [CARD]"], "card 4111 1111  1111 1111")
    assert not attempt(["Card [CARD]", "and 4111 1111 1111 1111 again"])


def test_a_page_keeps_its_colour_and_a_grey_one_takes_one_channel(tmp_path):
    from reportlab.pdfgen import canvas

    path = tmp_path / "colour.pdf"
    c = canvas.Canvas(str(path), pagesize=(300, 200))
    for colour in ((0, 0, 0), (0.8, 0.1, 0.1)):
        c.setFillColorRGB(*colour)
        c.setFont("Helvetica", 14)
        c.drawString(20, 150, "Card 4111 1111 1111 1111")
        c.showPage()
    c.save()
    pages = scan.read_words(path)
    redactor = Redactor(settings(), "colour.pdf")
    found, _ = scan.find(pages, redactor, redactor.settings, Out())
    scratch = tmp_path / "scratch"
    scratch.mkdir()
    redacted = scan.build_redacted(str(path), pages, [scan.cover(p, f) for p, f in
                                                      zip(pages, found)], str(scratch), 1, Out())
    with pikepdf.open(redacted) as pdf:
        spaces = [str(next(iter(p.images.values())).ColorSpace) for p in pdf.pages]
    assert spaces == ["/DeviceGray", "/DeviceRGB"]
