"""Text extraction through the real worker process."""

import pytest
from reportlab.pdfgen import canvas

import scans
from conftest import run_worker

LINES = ["Hello world, this is an exam-", "ple of hyphenation."]


def extract(source, output, **options):
    return run_worker({"tool": "extract", "input": str(source), "output": str(output),
                       "options": options, "redact": {"enabled": False}})


@pytest.fixture(scope="module")
def three_pages(tmp_path_factory):
    """Page 1 has a hyphenated word, page 2 is empty, page 3 has one line."""
    path = tmp_path_factory.mktemp("pdfs") / "three.pdf"
    return scans.typed_pdf(path, [LINES, [], ["Third page"]])


P1 = "Hello world, this is an exam-\nple of hyphenation.\n"
P1_JOINED = "Hello world, this is an example\nof hyphenation.\n"
P3 = "Third page\n"


@pytest.mark.parametrize("separator, endings, dehyphenate, expected", [
    ("formfeed", "lf", False, P1 + "\f\f" + P3),
    ("marker", "lf", False, f"--- Page 1 ---\n{P1}\n--- Page 2 ---\n\n--- Page 3 ---\n{P3}"),
    ("blank", "lf", False, P1 + "\n\n" + P3),
    ("none", "lf", False, P1 + P3),
    ("formfeed", "lf", True, P1_JOINED + "\f\f" + P3),
    ("none", "crlf", True, (P1_JOINED + P3).replace("\n", "\r\n")),
    ("marker", "crlf", False,
     f"--- Page 1 ---\n{P1}\n--- Page 2 ---\n\n--- Page 3 ---\n{P3}".replace("\n", "\r\n")),
])
def test_layout_settings(tmp_path, three_pages, separator, endings, dehyphenate, expected):
    output = tmp_path / "out.txt"
    result = extract(three_pages, output, layout="plain", pageSeparator=separator,
                     lineEndings=endings, dehyphenate=dehyphenate)
    assert result.code == 0, result.stdout
    assert output.read_bytes() == expected.encode()
    assert result.extra == {"pageCount": 3, "pagesWithoutText": 1}
    stages = result.of_type("stage")
    assert [s["desc"] for s in stages] == ["Reading", "Extract"]
    assert all(s["total"] == 3 and s["unit"] == "page" for s in stages)


DEHYPHENATION = [  # (lines of a page, its text with words joined)
    (["Hyphen-", "Ated names stay"], "Hyphen-\nAted names stay\n"),  # capital: a real hyphen
    (["pages 12-", "13 are out"], "pages 12-\n13 are out\n"),         # a range, not a word
    (["an exam-", "ple, and more"], "an example,\nand more\n"),       # punctuation goes along
    (["a long exam-", "ple", "next line"], "a long example\nnext line\n"),
]


def test_dehyphenation_cases(tmp_path):
    source = scans.typed_pdf(tmp_path / "cases.pdf", [lines for lines, _ in DEHYPHENATION])
    output = tmp_path / "out.txt"
    assert extract(source, output, dehyphenate=True, pageSeparator="formfeed").code == 0
    assert output.read_text().split("\f") == [joined for _, joined in DEHYPHENATION]


def test_reading_order(tmp_path):
    """"plain" keeps the order the text is stored in; "layout" reads the columns left first."""
    source = tmp_path / "columns.pdf"
    c = canvas.Canvas(str(source), pagesize=(612, 300))
    for x, side in ((330, "right"), (40, "left")):  # the right column is stored first
        for i, word in enumerate(("one", "two")):
            c.drawString(x, 250 - i * 16, f"{side} {word}")
    c.save()
    orders = {}
    for layout in ("plain", "layout"):
        output = tmp_path / f"{layout}.txt"
        assert extract(source, output, layout=layout, pageSeparator="none").code == 0
        orders[layout] = output.read_text().split()[::2]
    assert orders == {"plain": ["right", "right", "left", "left"],
                      "layout": ["left", "left", "right", "right"]}


def test_without_pdftotext_the_fallback_reads_the_same_words(tmp_path, three_pages,
                                                              monkeypatch):
    monkeypatch.setenv("PATH", str(tmp_path))  # no poppler here
    output = tmp_path / "out.txt"
    result = extract(three_pages, output, layout="plain", pageSeparator="formfeed")
    assert result.code == 0, result.stdout
    pages = output.read_text().split("\f")
    assert [p.split() for p in pages] == [" ".join(LINES).split(), [], ["Third", "page"]]
    assert result.extra == {"pageCount": 3, "pagesWithoutText": 1}


def test_inputs_that_give_no_text(tmp_path):
    typed = scans.typed_pdf(tmp_path / "typed.pdf", [["Some words"]])
    cases = {
        "scan.pdf": (scans.scan_pdf(tmp_path / "scan.pdf", [["Only pixels"], ["More"]]), 6),
        "locked.pdf": (scans.encrypt(typed, tmp_path / "locked.pdf"), 8),
        "cut.pdf": (scans.truncate(typed, tmp_path / "cut.pdf"), 2),
        "not.pdf": (tmp_path / "missing.pdf", 2),
        # poppler finds four pages and reads nothing from them: damaged, not without text.
        "orphans.pdf": (scans.orphan_pages(tmp_path / "orphans.pdf"), 2),
    }
    for name, (source, code) in cases.items():
        output = tmp_path / f"{name}.txt"
        result = extract(source, output)
        assert result.code == code, name
        assert not output.exists(), name
        if name == "scan.pdf":
            # The app shows how many pages had no text, also when it skips the file.
            assert result.extra == {"pageCount": 2, "pagesWithoutText": 2}
        if name == "orphans.pdf":
            assert result.done["msg"] == "This file isn't a readable PDF: it has no pages"


def test_owner_restricted_file_is_read(tmp_path):
    typed = scans.typed_pdf(tmp_path / "typed.pdf", [["Restricted but readable"]])
    source = scans.encrypt(typed, tmp_path / "restricted.pdf", user="", allow_extract=False)
    output = tmp_path / "out.txt"
    assert extract(source, output).code == 0
    assert output.read_text() == "Restricted but readable\n"
