"""Redaction through the real worker: extract with labels, masks and codes, the refusals that
come before any work, and OCR that paints what it found and checks the result."""

import os
import re
import sys

import pikepdf
import pytest
from PIL import Image

from conftest import WORKER_DIR, run_worker
from scans import join_pdfs, page_texts, scan_image, scan_pdf, typed_pdf
from vrm.redact.names import NOT_ON_THIS_SYSTEM
from vrm.redact.scan import NOT_CONFIRMED

LEVELS = {c: "full" for c in ("names", "account", "card", "govId", "email", "phone", "dob",
                              "address")}


def redact(**changes):
    return {"enabled": True, "style": "tags", "matter": "", "terms": ["Anita Rao"],
            "findNames": False, "nameModel": None, **LEVELS, **changes}


def extract_request(tmp_path, source, **redact_changes):
    return {"tool": "extract", "input": str(source), "output": str(tmp_path / "out.txt"),
            "options": {"layout": "plain", "pageSeparator": "formfeed", "dehyphenate": True},
            "redact": redact(**redact_changes)}


def digits(text):
    return re.sub(r"[^0-9a-z@]", "", text.casefold())


LETTER = [
    ["Client Anita Rao, card 4111 1111 1111 1111", "Mail anita.rao@example.com",
     "SSN 536-90-4399 and PAN AAPPV8261K"],
    ["Phone +91 98765 43210, Date of birth: 12/03/1985", "221 Baker Street",
     "Springfield, IL 62704", "Anita Rao, exam-", "ple of a split word"],
]
VALUES = ["Anita Rao", "4111 1111 1111 1111", "anita.rao@example.com", "536-90-4399",
          "AAPPV8261K", "98765 43210", "12/03/1985", "221 Baker Street", "62704"]


def test_extract_hides_every_category_page_by_page(tmp_path):
    source = typed_pdf(tmp_path / "Anita Rao letter.pdf", LETTER, size=(612, 300))
    result = run_worker(extract_request(tmp_path, source, email="partial", dob="partial"))
    assert result.code == 0, result.stderr
    text = (tmp_path / "out.txt").read_text()
    for value in VALUES:
        assert value not in text
    pages = text.split("\f")
    assert pages[0].split("\n")[:3] == ["Client [REDACTED], card [CARD]", "Mail aXXX@example.com",
                                        "SSN [SSN] and PAN [PAN]"]
    assert "Phone [PHONE], Date of birth: XX/XX/1985" in pages[1]
    assert "[ADDRESS]\n[REDACTED], example\nof a split word" in pages[1]
    extra = result.extra
    assert extra["redactedCount"] == 9 and extra["unreadPages"] == extra["pagesWithoutText"] == 0
    log = extra["redactionLog"]
    assert log["name"] == "[REDACTED] letter.pdf" and log["pageCount"] == 2
    names = next(i for i in log["items"] if i["tag"] == "REDACTED")
    assert (names["count"], names["pages"]) == (2, [1, 2])
    assert not result.of_type("mapping")
    sent = result.stdout.decode() + result.stderr.decode()
    for value in VALUES + ["aXXX", "XX/XX"]:
        assert value not in sent


def test_extract_with_codes_sends_the_whole_mapping_before_done(tmp_path):
    source = typed_pdf(tmp_path / "b.pdf", LETTER, size=(612, 300))
    received = {"version": 1, "matter": "Rao 2024", "kept": [1, {"x": None}], "entries": [
        {"code": "Client_A", "value": "anita rao", "kind": "names", "files": {"a.pdf": 3},
         "note": "from a.pdf"},
        "unreadable",
        {"code": "Card_9", "value": "5555 5555 5555 4444", "kind": "card"},
    ]}
    result = run_worker(extract_request(tmp_path, source, style="codes", matter="Rao 2024",
                                        mapping=received, card="partial"))
    assert result.code == 0, result.stderr
    text = (tmp_path / "out.txt").read_text()
    assert text.startswith("Client Client_A, card Card_10\nMail Email_1\nSSN SSN_1 and PAN PAN_1")
    kinds = [m["t"] for m in result.lines]
    assert kinds.index("mapping") < kinds.index("done") and kinds.count("mapping") == 1
    mapping = result.of_type("mapping")[0]["mapping"]
    assert {k: v for k, v in mapping.items() if k != "entries"} == \
        {"version": 1, "matter": "Rao 2024", "kept": [1, {"x": None}]}
    entries = mapping["entries"]
    assert entries[0] == {**received["entries"][0], "files": {"a.pdf": 3, "b.pdf": 2}}
    assert entries[1:3] == received["entries"][1:3]
    assert entries[3] == {"code": "Card_10", "value": "4111 1111 1111 1111", "kind": "card",
                          "files": {"b.pdf": 1}}
    assert result.extra["redactionLog"]["style"] == "codes"
    assert result.extra["redactionLog"]["levels"]["card"] == "full"


def test_a_file_without_text_carries_no_redaction_extras(tmp_path):
    source = scan_pdf(tmp_path / "scan.pdf", [["Card 4111 1111 1111 1111"]])
    result = run_worker(extract_request(tmp_path, source, style="codes", matter="M"))
    assert result.code == 6
    assert set(result.extra) == {"pageCount", "pagesWithoutText"}
    assert not result.of_type("mapping")


def test_redaction_off_changes_nothing(tmp_path):
    source = typed_pdf(tmp_path / "a.pdf", LETTER)
    request = extract_request(tmp_path, source, enabled=False)
    result = run_worker(request)
    assert result.code == 0 and set(result.extra) == {"pageCount", "pagesWithoutText"}
    assert "4111 1111 1111 1111" in (tmp_path / "out.txt").read_text()


@pytest.mark.parametrize("tool", ["ocr", "extract"])
@pytest.mark.parametrize("case", ["no settings", "names on this system"])
def test_refusals_come_before_anything_is_read_or_written(tmp_path, tool, case):
    model = tmp_path / "name-model"
    model.mkdir()
    for name, size in (("tokenizer.json", 16_331_948), ("model_int8.onnx", 349_120_924)):
        with open(model / name, "wb") as f:
            f.truncate(size)
    work = tmp_path / "work"
    work.mkdir()
    request = {"tool": tool, "input": str(tmp_path / "missing.pdf"),
               "output": str(work / "out.vrm-partial"), "scratch": str(work / "s.vrm-partial"),
               "options": {"sidecar": str(work / "side.txt"), "redact": {"enabled": True}}}
    if case == "no settings":
        expected = (2, "The request asks for redaction but carries no redaction settings")
    else:
        request["redact"] = redact(findNames=True, names="keep", nameModel=str(model))
        expected = (3, NOT_ON_THIS_SYSTEM)
    result = run_worker(request)
    assert (result.code, result.done["msg"]) == expected
    assert os.listdir(work) == []


def test_an_unexpected_error_while_redacting_names_no_value(tmp_path, monkeypatch, capsys):
    sys.path.insert(0, WORKER_DIR)
    import vrm_worker
    from vrm import extract

    def boom(request, out):
        raise ValueError("4111 1111 1111 1111 belongs to Anita Rao")

    from vrm.protocol import Emitter, Request
    monkeypatch.setattr(vrm_worker, "_read_request",
                        lambda: Request.from_value(extract_request(tmp_path, tmp_path / "x.pdf")))
    monkeypatch.setattr(extract, "run", boom)
    with open(tmp_path / "lines", "wb") as lines:
        code, msg, extra = vrm_worker._outcome(Emitter(lines.fileno()))
    err = capsys.readouterr().err
    assert code == 15 and extra is None
    assert re.fullmatch(r"The worker stopped unexpectedly \(ValueError at test_redaction\.py:\d+\)",
                        msg)
    assert "4111" not in err and "Anita" not in err and "Traceback" not in err


# -- OCR ----------------------------------------------------------------------------------------

SCAN = ["Client Anita Rao", "Card 4111 1111 1111 1111", "Mail anita.rao@example.com"]
TYPED = ["PAN AAPPV8261K", "Date of birth: 12/03/1985", "SSN 536-90-4399"]
TURNED = ["Aadhaar 2341 2341 2346", "Card 5555 5555 5555 4444"]
OCR_VALUES = ["Anita Rao", "4111 1111 1111 1111", "anita.rao@example.com", "536-90-4399",
              "AAPPV8261K", "12/03/1985", "2341 2341 2346", "5555 5555 5555 4444"]


def mixed_document(tmp_path):
    """A scan, a typed page and a scan stored sideways with /Rotate 90 (it shows upright)."""
    scan = scan_pdf(tmp_path / "scan.pdf", [SCAN])
    typed = typed_pdf(tmp_path / "typed.pdf", [TYPED], size=(612, 300))
    turned = tmp_path / "turned.pdf"
    image = scan_image(TURNED).transpose(Image.Transpose.ROTATE_90)
    image.save(tmp_path / "turned.png", dpi=(300, 300))
    import img2pdf
    turned.write_bytes(img2pdf.convert(str(tmp_path / "turned.png")))
    with pikepdf.open(turned, allow_overwriting_input=True) as pdf:
        pdf.pages[0].Rotate = 90
        pdf.save(turned)
    return join_pdfs(tmp_path / "mixed.pdf", scan, typed, turned)


def ocr_request(tmp_path, source, **redact_changes):
    return {"tool": "ocr", "input": str(source), "output": str(tmp_path / "out.vrm-partial.pdf"),
            "scratch": str(tmp_path / "scratch.vrm-partial"),
            "options": {"language": ["eng"], "mode": "skip", "output_type": "pdf", "optimize": 0,
                        "jobs": 2, "rotate_pages": False,
                        "sidecar": str(tmp_path / "side.vrm-partial.txt")},
            "redact": redact(**redact_changes)}


def test_ocr_paints_over_what_it_found_and_reads_the_labels_back(tmp_path):
    source = mixed_document(tmp_path)
    result = run_worker(ocr_request(tmp_path, source, email="partial"), timeout=600)
    assert result.code == 0, (result.done, result.stderr[-3000:])
    output, sidecar = tmp_path / "out.vrm-partial.pdf", tmp_path / "side.vrm-partial.txt"
    layer = "\n".join(page_texts(output))
    side = sidecar.read_text()
    for value in OCR_VALUES:
        assert digits(value) not in digits(layer) and digits(value) not in digits(side), value
    for label in ("[REDACTED]", "[CARD]", "[SSN]", "[PAN]", "[DOB]", "[AADHAAR]",
                  "@example.com"):
        assert label in layer
    with pikepdf.open(output) as pdf:
        assert len(pdf.pages) == 3
    assert not (tmp_path / "scratch.vrm-partial").exists()
    stages = [m["desc"] for m in result.of_type("stage")]
    assert stages[0].startswith("First pass: ") and "Finding" in stages and \
        "Redacting" in stages and stages[-1] == "Checking"
    assert any(s.startswith("Final pass: ") for s in stages)
    assert result.extra["redactedCount"] >= len(OCR_VALUES)
    assert result.extra["unreadPages"] == 0 and result.extra["pageCount"] == 3


def test_ocr_that_cannot_confirm_the_redaction_writes_nothing(tmp_path, monkeypatch):
    from vrm import ocr
    from vrm.protocol import Emitter, Request, WorkerError
    from vrm.redact import scan

    source = scan_pdf(tmp_path / "scan.pdf", [SCAN])
    real_cover = scan.cover

    def miss_the_card(page, hits):
        return real_cover(page, [(h, t) for h, t in hits if h.tag != "CARD"])

    monkeypatch.setattr(scan, "cover", miss_the_card)
    request = Request.from_value(ocr_request(tmp_path, source))
    with open(tmp_path / "lines", "wb") as lines:
        with pytest.raises(WorkerError) as e:
            ocr.run(request, Emitter(lines.fileno()))
    assert (e.value.code, e.value.msg) == (2, NOT_CONFIRMED)
    assert sorted(os.listdir(tmp_path)) == ["lines", "scan.pdf"]
    assert "4111" not in (tmp_path / "lines").read_text()


def test_ocr_in_default_mode_still_refuses_a_file_with_text(tmp_path):
    source = typed_pdf(tmp_path / "typed.pdf", [TYPED])
    request = ocr_request(tmp_path, source)
    request["options"]["mode"] = "default"
    result = run_worker(request, timeout=300)
    assert result.code == 6
    assert not (tmp_path / "out.vrm-partial.pdf").exists()
    assert not (tmp_path / "scratch.vrm-partial").exists()
