"""Merge: real files through the real worker."""

import pikepdf
import pytest

import pdfs
from conftest import run_worker


def merge(tmp_path, inputs, **options):
    output = tmp_path / ".Merged.4.vrm-partial.pdf"
    opts = {"blankAfterOdd": False, "bookmarks": True, "keepOutlines": True, "title": None}
    result = run_worker({"inputs": [str(p) for p in inputs], "options": {**opts, **options},
                         "output": str(output), "tool": "merge"})
    return result, output


def outline(path):
    """[(title, page index, [children as the same pairs])] of the top level."""
    with pikepdf.open(path) as pdf:
        index = {page.obj.objgen: i for i, page in enumerate(pdf.pages)}
        with pdf.open_outline() as tree:
            def walk(items):
                return [(item.title, index[item.destination[0].objgen], walk(item.children))
                        for item in items]
            return walk(tree.root)


@pytest.fixture
def three(tmp_path):
    """Three files in group order; the second has an odd page count and its own outline."""
    return [
        pdfs.text_pdf(tmp_path / "alpha.pdf", 2, title="Alpha report", fields=["name"]),
        pdfs.text_pdf(tmp_path / "beta.pdf", 3, outline=[("Beta one", 1), ("Beta three", 3)],
                      fields=["name", "city"]),
        pdfs.text_pdf(tmp_path / "gamma.pdf", 1, size=(842, 595), fields=["name"]),
    ]


def test_three_files_in_group_order_with_one_bookmark_each_and_a_blank(tmp_path, three):
    result, output = merge(tmp_path, three, blankAfterOdd=True)
    assert result.code == 0, result.stdout
    # Blank after the odd-length beta; none after the last file, whatever its length.
    assert pdfs.markers(output) == [1, 2, 1, 2, 3, None, 1]
    assert result.extra == {"fileCount": 3, "pageCount": 7, "fieldsRenamed": 2}
    assert outline(output) == [
        ("alpha", 0, []),
        ("beta", 2, [("Beta one", 2, []), ("Beta three", 4, [])]),
        ("gamma", 6, []),
    ]
    with pikepdf.open(output) as pdf:
        assert [float(v) for v in pdf.pages[5].mediabox] == [0, 0, 612, 792]
        assert sorted(str(f.T) for f in pdf.Root.AcroForm.Fields) == \
            ["city", "name", "name+1", "name+2"]
        assert str(pdf.docinfo.Title) == "Alpha report"
    stages = [s["desc"] for s in result.of_type("stage")]
    assert stages == ["Merging", "Saving"]
    assert result.of_type("stage")[0]["total"] == 6


@pytest.mark.parametrize("bookmarks, keep, expected", [
    (False, True, [("Beta one", 2, []), ("Beta three", 4, [])]),
    (True, False, [("alpha", 0, []), ("beta", 2, []), ("gamma", 5, [])]),
    (False, False, []),
])
def test_outline_options(tmp_path, three, bookmarks, keep, expected):
    result, output = merge(tmp_path, three, bookmarks=bookmarks, keepOutlines=keep)
    assert result.code == 0
    assert outline(output) == expected


def test_given_title_wins(tmp_path, three):
    result, output = merge(tmp_path, three, title="Board pack")
    assert result.code == 0
    with pikepdf.open(output) as pdf:
        assert str(pdf.docinfo.Title) == "Board pack"
        with pdf.open_metadata() as meta:
            assert meta["dc:title"] == "Board pack"


@pytest.mark.parametrize("make, code, msg", [
    (pdfs.encrypt, 8, "“bad.pdf” is encrypted or password-protected"),
    (pdfs.truncate, 2, "“bad.pdf” isn't a readable PDF"),
])
def test_unusable_input_is_named(tmp_path, three, make, code, msg):
    bad = make(three[1], tmp_path / "bad.pdf")
    result, output = merge(tmp_path, [three[0], bad, three[2]])
    assert result.code == code
    assert result.done["msg"].startswith(msg)
    assert not output.exists()


def test_signed_input_is_merged_without_its_signature(tmp_path, three):
    signed = pdfs.sign(three[0], tmp_path / "signed.pdf")
    result, output = merge(tmp_path, [signed, three[1]])
    assert result.code == 0
    assert result.logs("WARNING")
    with pikepdf.open(output) as pdf:
        assert all(f.get("/FT") != pikepdf.Name.Sig for f in pdf.Root.AcroForm.Fields)
        assert all(a.get("/FT") != pikepdf.Name.Sig for a in pdf.pages[0].Annots)
