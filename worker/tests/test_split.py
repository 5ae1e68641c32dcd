"""Split: real files through the real worker; page identity checked by each page's marker."""

import os

import pikepdf
import pytest

import pdfs
from conftest import run_worker


def split(tmp_path, source, **options):
    folder = tmp_path / f".{source.stem}.1.vrm-partial"
    folder.mkdir(exist_ok=True)
    result = run_worker({"tool": "split", "input": str(source), "outputDir": str(folder),
                         "options": {"every": 1, "mode": "every", "ranges": None, **options}})
    return result, folder


def part_markers(folder, count):
    files = sorted(os.listdir(folder))
    assert files == [f"{i:04d}.part" for i in range(1, count + 1)]
    return [pdfs.markers(folder / name) for name in files]


@pytest.fixture(scope="module")
def five(tmp_path_factory):
    return pdfs.text_pdf(tmp_path_factory.mktemp("five") / "five.pdf", 5)


@pytest.mark.parametrize("options, expected", [
    ({"mode": "every", "every": 2}, [[1, 2], [3, 4], [5]]),
    ({"mode": "every", "every": 9}, [[1, 2, 3, 4, 5]]),
    ({"mode": "pages", "every": 3}, [[1], [2], [3], [4], [5]]),
    # "2-last, odd": one part per range.
    ({"mode": "ranges", "ranges": [{"start": 2, "end": "last"}, {"parity": "odd"}]},
     [[2, 3, 4, 5], [1, 3, 5]]),
    ({"mode": "ranges", "ranges": [{"start": 4, "end": 9}, {"start": "last", "end": "last"},
                                   {"parity": "even"}, {"start": 7, "end": 8}]},
     [[4, 5], [5], [2, 4]]),
])
def test_modes(tmp_path, five, options, expected):
    result, folder = split(tmp_path, five, **options)
    assert result.code == 0, result.stdout
    assert part_markers(folder, len(expected)) == expected
    assert result.extra["partCount"] == len(expected)
    assert result.extra["pageCount"] == 5
    assert [(p["start"], p["end"]) for p in result.extra["parts"]] == \
        [(pages[0], pages[-1]) for pages in expected]
    stages = result.of_type("stage")
    assert stages[0] == {"t": "stage", "desc": "Reading", "total": 5, "unit": "page"}
    assert stages[1]["desc"] == "Splitting"


def test_range_beyond_the_document_is_left_out_with_a_warning(tmp_path, five):
    result, folder = split(tmp_path, five, mode="ranges",
                           ranges=[{"start": 9, "end": "last"}, {"start": 1, "end": 1}])
    assert result.code == 0
    assert part_markers(folder, 1) == [[1]]
    assert result.logs("WARNING")


@pytest.mark.parametrize("ranges, msg", [
    ([{"start": 6, "end": 8}], "None of the page ranges fits this document's 5 pages"),
    ([], "No page ranges were given"),
    (None, "No page ranges were given"),
])
def test_no_part_fits(tmp_path, five, ranges, msg):
    result, folder = split(tmp_path, five, mode="ranges", ranges=ranges)
    assert result.code == 2
    assert result.done["msg"] == msg
    assert os.listdir(folder) == []


@pytest.mark.parametrize("named", [False, True], ids=["explicit", "named"])
def test_bookmarks(tmp_path, named):
    source = pdfs.text_pdf(tmp_path / "book.pdf", 6, outline=[
        ("Chapter 2", 4), ("Intro", 2), ("Also intro", 2)])
    if named:
        source = pdfs.name_destinations(source, tmp_path / "named.pdf")
    result, folder = split(tmp_path, source, mode="bookmarks")
    assert result.code == 0, result.stdout
    # Pages before the first bookmark form their own part; bookmarks are sorted by page.
    assert part_markers(folder, 3) == [[1], [2, 3], [4, 5, 6]]
    assert [p["title"] for p in result.extra["parts"]] == ["", "Intro", "Chapter 2"]


def test_bookmarks_mode_without_an_outline_is_code_6(tmp_path, five):
    result, folder = split(tmp_path, five, mode="bookmarks")
    assert result.code == 6
    assert os.listdir(folder) == []


def add_field_over_pages(source, target, name, pages):
    """A text field `name` with one widget on each of `pages` (1-based), and form defaults."""
    with pikepdf.open(source) as pdf:
        form = pdf.Root.AcroForm
        field = pdf.make_indirect(pikepdf.Dictionary(FT=pikepdf.Name.Tx, T=pikepdf.String(name),
                                                     Kids=pikepdf.Array()))
        for n in pages:
            page = pdf.pages[n - 1]
            widget = pdf.make_indirect(pikepdf.Dictionary(
                Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget, Parent=field,
                Rect=pikepdf.Array([72, 200, 272, 220]), P=page.obj))
            field.Kids.append(widget)
            page.obj.Annots = pdf.make_indirect(
                pikepdf.Array(list(page.obj.get("/Annots", [])) + [widget]))
        form.Fields.append(field)
        form.NeedAppearances = True
        pdf.save(target)
    return target


def test_form_fields_travel_with_their_pages(tmp_path):
    source = pdfs.text_pdf(tmp_path / "form.pdf", 3, fields=["name", "address", "city"])
    source = add_field_over_pages(source, tmp_path / "shared.pdf", "person", [1, 3])
    result, folder = split(tmp_path, source, mode="every", every=2)
    assert result.code == 0, result.stdout
    expected = {"0001.part": ["address", "name", "person"], "0002.part": ["city", "person"]}
    for name, fields in expected.items():
        with pikepdf.open(folder / name) as part:
            form = part.Root.AcroForm
            assert sorted(str(f.T) for f in form.Fields) == fields, name
            assert str(form.DA) == "/Helv 0 Tf 0 g" and "/Helv" in form.DR.Font
            assert form.NeedAppearances
            # Only the widget on this part's pages stays, pointing at the part's own page.
            person = next(f for f in form.Fields if f.T == "person")
            assert len(person.Kids) == 1
            pages = {p.obj.objgen for p in part.pages}
            assert person.Kids[0].P.objgen in pages
            assert person.Kids[0].Parent.objgen == person.objgen
            assert sum(1 for o in part.objects
                       if isinstance(o, pikepdf.Dictionary) and o.get("/Type") == "/Page") \
                == len(pages)
    assert part_markers(folder, 2) == [[1, 2], [3]]


def test_signed_input_is_split_without_its_signature(tmp_path, five):
    signed = pdfs.sign(five, tmp_path / "signed.pdf")
    result, folder = split(tmp_path, signed, mode="every", every=3)
    assert result.code == 0
    assert result.logs("WARNING") == ["The parts no longer carry the document's digital signature"]
    for name in os.listdir(folder):
        with pikepdf.open(folder / name) as part:
            fields = part.Root.get("/AcroForm", {}).get("/Fields", [])
            assert all(f.get("/FT") != pikepdf.Name.Sig for f in fields)
            for page in part.pages:
                assert all(a.get("/FT") != pikepdf.Name.Sig for a in page.get("/Annots", []))
    with pikepdf.open(signed) as original:
        assert original.Root.AcroForm.Fields[0].FT == pikepdf.Name.Sig


@pytest.mark.parametrize("make, code", [
    (pdfs.encrypt, 8),
    # Opens without a password, yet splitting it would drop the author's restrictions.
    (lambda source, target: pdfs.encrypt(source, target, user=""), 8),
    (pdfs.truncate, 2),
])
def test_unusable_inputs(tmp_path, five, make, code):
    result, folder = split(tmp_path, make(five, tmp_path / "bad.pdf"))
    assert result.code == code
    assert os.listdir(folder) == []


def test_names_with_a_percent_pattern_are_taken_as_they_are(tmp_path, five):
    source = tmp_path / "report %d.pdf"
    os.link(five, source)
    result, folder = split(tmp_path, source, mode="every", every=2)
    assert result.code == 0, result.stdout
    assert folder.name == ".report %d.1.vrm-partial"
    assert part_markers(folder, 3) == [[1, 2], [3, 4], [5]]
