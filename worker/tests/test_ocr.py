"""OCR through the real worker process, with ocrmypdf and Tesseract."""

import re

import pikepdf
import pytest

import scans
from conftest import run_worker

SCAN_PAGES = [["QUARTERLY REPORT", "Harbour lighthouse keeper"],
              ["Second scanned page", "Marmalade sandwich"]]
TYPED = ["Typed sentence about zebras.", "Born-digital text stays."]


def ocr(source, output, **options):
    base = {"language": ["eng"], "mode": "skip", "output_type": "auto", "optimize": 1,
            "jobs": 2, "rotate_pages": False, "rasterizer": "pypdfium",
            "pdfa_backend": "internal"}
    base.update(options)
    return run_worker({"tool": "ocr", "input": str(source), "output": str(output),
                       "options": base, "scratch": None, "redact": {"enabled": False}},
                      timeout=300)


def words(text):
    return re.findall(r"[A-Za-z]+", text)


@pytest.fixture(scope="module")
def pdfs(tmp_path_factory):
    folder = tmp_path_factory.mktemp("pdfs")
    scan = scans.scan_pdf(folder / "scan.pdf", SCAN_PAGES)
    typed = scans.typed_pdf(folder / "typed.pdf", [TYPED])
    return {"scan": scan, "typed": typed,
            "mixed": scans.join_pdfs(folder / "mixed.pdf", typed, scan)}


def test_scan_becomes_searchable(tmp_path, pdfs):
    output, sidecar = tmp_path / "out.pdf", tmp_path / "out.txt"
    result = ocr(pdfs["scan"], output, sidecar=str(sidecar))
    assert result.code == 0, result.stdout
    assert result.extra == {"pageCount": 2}
    texts = scans.page_texts(output)
    for lines, text in zip(SCAN_PAGES, texts):
        assert words(" ".join(lines)) == words(text)
    assert words(sidecar.read_text()) == words(" ".join(sum(SCAN_PAGES, [])))
    # Nothing on the page keeps its own text, so "auto" gives PDF/A.
    assert scans.claims_pdfa(output)

    stages = result.of_type("stage")
    names = [s["desc"] for s in stages]
    assert names[0] == "Scanning contents" and names[-1] == "Checking"
    assert "OCR" in names
    # No progress before the first stage: the app would measure it in the wrong band.
    assert result.lines.index(stages[0]) < result.lines.index(result.of_type("progress")[0])
    # A stage that counts pages counts the file's pages, never twice as many.
    assert {s["total"] for s in stages if s.get("unit") == "page"} == {2}
    for line in result.of_type("progress"):
        assert 0 <= line["current"] <= line.get("total", line["current"])


@pytest.mark.parametrize("mode, output_type, code, pdfa", [
    ("skip", "auto", 0, False),   # the typed page keeps its text, so no Ghostscript PDF/A
    ("skip", "pdf", 0, False),
    ("redo", "auto", 0, False),
    ("skip", "pdfa", 10, None),   # PDF/A would put that text at risk: no output at all
    ("default", "auto", 6, None),  # the file already has text
    ("force", "pdfa", 0, True),   # every page rasterised: nothing left to damage
])
def test_mixed_document(tmp_path, pdfs, mode, output_type, code, pdfa):
    output = tmp_path / "out.pdf"
    result = ocr(pdfs["mixed"], output, mode=mode, output_type=output_type)
    assert result.code == code, result.stdout
    if pdfa is None:
        assert not output.exists()
        return
    assert scans.claims_pdfa(output) == pdfa
    typed, scan_1, scan_2 = scans.page_texts(output)
    if mode == "force":
        assert words(" ".join(TYPED)) == words(typed)
    else:
        # Not recognised again: the very text the page had.
        assert typed == scans.page_texts(pdfs["typed"])[0]
    assert words(" ".join(SCAN_PAGES[0])) == words(scan_1)


def test_inputs_that_are_refused(tmp_path, pdfs):
    cases = [
        ("locked", scans.encrypt(pdfs["scan"], tmp_path / "locked.pdf"), {}, 8),
        # ocrmypdf can't keep an author's restrictions, so even these are refused.
        ("restricted", scans.encrypt(pdfs["scan"], tmp_path / "owner.pdf", user=""), {}, 8),
        ("cut", scans.truncate(pdfs["scan"], tmp_path / "cut.pdf"), {}, 2),
        ("signed", scans.sign(pdfs["scan"], tmp_path / "signed.pdf"), {}, 20),
        ("signed, allowed", tmp_path / "signed.pdf", {"invalidate_digital_signatures": True},
         0),
        ("language", pdfs["scan"], {"language": ["xqz"]}, 3),
    ]
    for name, source, options, code in cases:
        output = tmp_path / f"{name}.out.pdf"
        result = ocr(source, output, **options)
        assert result.code == code, (name, result.stdout)
        assert output.exists() == (code == 0), name
    assert "xqz" in result.done["msg"]


def test_scratch_folder_is_made_private_and_never_reused(tmp_path, pdfs):
    scratch = tmp_path / "vrm-1-2-3.vrm-partial"
    request = {"tool": "ocr", "input": str(pdfs["scan"]), "output": str(tmp_path / "a.pdf"),
               "options": {"language": ["eng"], "mode": "skip"}, "scratch": str(scratch),
               "redact": {"enabled": False}}
    assert run_worker(request).code == 0
    assert scratch.is_dir() and (scratch.stat().st_mode & 0o777) == 0o700
    # A path that is already there (another user's folder, a planted link) is not used.
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    planted = tmp_path / "planted.vrm-partial"
    planted.symlink_to(elsewhere)
    request.update(scratch=str(planted), output=str(tmp_path / "b.pdf"))
    result = run_worker(request)
    assert result.code == 5
    assert list(elsewhere.iterdir()) == [] and not (tmp_path / "b.pdf").exists()


@pytest.mark.parametrize("mode", ["skip", "redo"])
def test_the_output_of_ocr_can_be_ocred_again(tmp_path, mode):
    # A JPEG scan: the first run's optimizer deflates its image losslessly, which the second
    # run's optimizer must not take for a plain JPEG.
    scan = scans.scan_pdf(tmp_path / "scan.pdf", SCAN_PAGES[:1], jpeg=True)
    first, second = tmp_path / "scan_ocr.pdf", tmp_path / "scan_ocr_ocr.pdf"
    assert ocr(scan, first).code == 0
    result = ocr(first, second, mode=mode, optimize=1)
    assert result.code == 0, result.stdout
    with pikepdf.open(second) as pdf:
        for image in pdf.pages[0].images.values():
            assert pikepdf.PdfImage(image).as_pil_image().size == (image.Width, image.Height)
    assert words(" ".join(SCAN_PAGES[0])) == words(scans.page_texts(second)[0])


def test_a_failure_gives_a_sentence_of_its_own(tmp_path, pdfs):
    # ocrmypdf names the file it can't write; the sentence does not, the log keeps the words.
    target = tmp_path / "gone" / ".scan_ocr.4.vrm-partial.pdf"
    result = ocr(pdfs["scan"], target)
    assert result.code == 5
    assert result.done["msg"] == "The OCR engine couldn't read or write its files"
    assert any(str(target) in line for line in result.logs("ERROR")), result.stdout
