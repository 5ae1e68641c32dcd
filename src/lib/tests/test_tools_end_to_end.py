"""Every tool end to end through keslo-headless: the real start-up, commands, engines, runtime and
worker on PDFs made here. The timeouts are generous bounds against a hang, not speed checks."""

import glob
import os
import subprocess
import sys
import time

import pikepdf
import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_pdfs as pdfs  # noqa: E402
from headless_driver import Headless, home_fixture, processes_matching  # noqa: E402

RUN_TIMEOUT = 600


home = home_fixture()


def run_tool(home, tool, paths, settings=None, env=None, prefix=()):
    """Adds the paths, applies the settings, starts and waits; returns the finished jobs."""
    app = Headless(env or home.env(), prefix=prefix)
    try:
        added = app.call("add_paths", tool=tool, paths=paths)
        assert added["added"] > 0, added
        if settings:
            app.call("set_settings", tool=tool, settings=settings)
        app.call("start", tool=tool)
        jobs = app.wait_idle(tool, RUN_TIMEOUT)[tool]["jobs"]
        assert app.call("is_busy") is False
    finally:
        code = app.quit()
    assert code == 0
    return jobs


# The dropped folder: photos stored losslessly (much to gain) and plain text, two levels deep.
TREE = {
    "photos.pdf": lambda p: pdfs.image_pdf(p, pages=2, pixels=(900, 700), seed=1),
    "notes.pdf": lambda p: pdfs.text_pdf(p, pages=3, seed=2),
    "sub/scan-like.pdf": lambda p: pdfs.image_pdf(p, pages=1, pixels=(1000, 800), seed=3),
    "sub/deeper/letter.pdf": lambda p: pdfs.text_pdf(p, pages=1, seed=4),
}
IMAGE_HEAVY = {"photos.pdf", "sub/scan-like.pdf"}


def make_tree(root):
    for rel, make in TREE.items():
        os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
        make(os.path.join(root, rel))


@pytest.mark.parametrize("mode", ["suffix", "folder", "replace"])
def test_compress_a_dropped_folder_in_each_output_mode(home, mode):
    dropped = os.path.join(home.path, "docs")
    make_tree(dropped)
    originals = {rel: (open(os.path.join(dropped, rel), "rb").read(),
                       pdfs.page_count(os.path.join(dropped, rel)),
                       pdfs.pdf_text(os.path.join(dropped, rel)))
                 for rel in TREE}
    out_dir = os.path.join(home.path, "out")
    trash = os.path.join(home.path, "trash")
    settings = {"outputMode": mode, "parallelFiles": 2}
    if mode == "folder":
        os.makedirs(out_dir)  # chosen in a folder dialog, so it exists
        settings["outputDir"] = out_dir

    jobs = run_tool(home, "compress", [dropped], settings, env=home.env(VRM_TRASH_DIR=trash))

    assert len(jobs) == len(TREE)
    by_rel = {os.path.relpath(j["input"], dropped): j for j in jobs}
    assert set(by_rel) == set(TREE)
    for rel, job in by_rel.items():
        data, pages, text = originals[rel]
        if rel not in IMAGE_HEAVY and job["status"] == "skipped":
            # Nothing to gain in plain text: the original is all there is, and it is untouched.
            assert job["errorKind"] == "no_savings", job
            assert open(job["input"], "rb").read() == data
            continue
        assert job["status"] == "done", job
        expected = {
            "suffix": os.path.join(dropped, rel[:-4] + "_compressed.pdf"),
            "folder": os.path.join(out_dir, "docs", rel),
            "replace": os.path.join(dropped, rel),
        }[mode]
        assert job["output"] == expected, job
        with pikepdf.open(expected) as pdf:
            assert len(pdf.pages) == pages, rel
        assert pdfs.pdf_text(expected) == text, rel
        size = os.path.getsize(expected)
        if rel in IMAGE_HEAVY:
            assert size < len(data) / 2, (rel, size, len(data))
        if mode == "replace":
            kept = [p for p in glob.glob(os.path.join(trash, "*")) if p.endswith("-" + os.path.basename(rel))]
            assert len(kept) == 1, (rel, os.listdir(trash))
            assert open(kept[0], "rb").read() == data
        else:
            assert open(job["input"], "rb").read() == data, "the original is untouched"
    leftovers = [p for p in glob.glob(os.path.join(home.path, "**"), recursive=True) if ".vrm-partial" in p]
    assert leftovers == []


def test_extract_writes_the_text_beside_the_pdf(home):
    source = pdfs.text_pdf(os.path.join(home.path, "report.pdf"), pages=2, seed=7, marker="EXTRACTME")
    jobs = run_tool(home, "extract", [source])
    assert [j["status"] for j in jobs] == ["done"], jobs
    assert jobs[0]["output"] == os.path.join(home.path, "report.txt")
    text = open(jobs[0]["output"], encoding="utf-8").read()
    assert "EXTRACTME-1" in text and "EXTRACTME-2" in text
    assert set(pdfs.pdf_text(source).split()) <= set(text.split())


def test_ocr_makes_a_scan_searchable(home):
    source = os.path.join(home.path, "scan.pdf")
    printed = pdfs.scanned_pdf(source, pages=1, seed=5, lines=8)
    assert pdfs.pdf_text(source).strip() == ""
    jobs = run_tool(home, "ocr", [source])
    assert [j["status"] for j in jobs] == ["done"], jobs
    output = jobs[0]["output"]
    assert output and output != source and os.path.exists(output)
    assert pdfs.page_count(output) == 1
    found = set(pdfs.pdf_text(output).split())
    assert len(found & set(printed)) >= len(set(printed)) * 0.8, (found, printed)


def test_split_by_ranges_gives_one_part_per_range(home):
    source = pdfs.text_pdf(os.path.join(home.path, "book.pdf"), pages=6, seed=8)
    before = open(source, "rb").read()
    jobs = run_tool(home, "split", [source], {"mode": "ranges", "ranges": "2-last, odd"})
    assert [j["status"] for j in jobs] == ["done"], jobs
    parts = jobs[0]["outputs"]
    assert len(parts) == 2, jobs[0]
    # 2-last is pages 2..6; odd is 1, 3, 5.
    first = pdfs.pdf_text(parts[0])
    second = pdfs.pdf_text(parts[1])
    assert [f"PAGE-{n}" in first for n in range(1, 7)] == [False, True, True, True, True, True]
    assert [f"PAGE-{n}" in second for n in range(1, 7)] == [True, False, True, False, True, False]
    assert open(source, "rb").read() == before


def test_merge_three_files_into_one(home):
    folder = os.path.join(home.path, "chapters")
    os.makedirs(folder)
    sources = [pdfs.text_pdf(os.path.join(folder, f"part{n}.pdf"), pages=n, seed=n, marker=f"P{n}")
               for n in (1, 2, 3)]
    jobs = run_tool(home, "merge", sources)
    assert [j["status"] for j in jobs] == ["done"], jobs
    output = jobs[0]["output"]
    assert output and os.path.exists(output) and output not in sources
    assert pdfs.page_count(output) == 1 + 2 + 3
    text = pdfs.pdf_text(output)
    # Natural order of the names: part1, part2, part3.
    marks = [text.index(m) for m in ("P1-1", "P2-1", "P2-2", "P3-1", "P3-3")]
    assert marks == sorted(marks)
    for s in sources:
        assert os.path.exists(s)


def wait_until(predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


def workers_with(variable):
    """The live worker processes whose environment holds `variable` ("NAME=value")."""
    found = []
    for pid, _ in processes_matching("vrm_worker.py"):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if variable.encode() in f.read().split(b"\0"):
                    found.append(pid)
        except OSError:
            pass
    return found


@pytest.mark.parametrize("how", ["stop", "quit", "kill"])
def test_an_interrupted_ocr_job_leaves_nothing_of_the_document(home, how):
    """Page images, text layers and copies of the pages: everything the OCR run writes goes when
    the job is stopped, the app quits or the app dies, from the temporary folder as from the
    output folder."""
    tmp = os.path.join(home.path, "tmp")
    docs = os.path.join(home.path, "docs")
    os.makedirs(tmp)
    os.makedirs(docs)
    source = os.path.join(docs, "scan.pdf")
    pdfs.scanned_pdf(source, pages=3, seed=9)
    app = Headless(home.env(TMPDIR=tmp))
    try:
        app.call("add_paths", tool="ocr", paths=[source])
        app.call("start", tool="ocr")
        # ocrmypdf's work folder is there: the run has its pages in hand.
        assert wait_until(lambda: any(name.startswith("ocrmypdf.io.") for _, folders, _ in os.walk(tmp)
                                      for name in folders), 120), "the OCR run never started"
        workers = workers_with(f"TMPDIR={tmp}")
        assert workers
        if how == "stop":
            app.call("stop", tool="ocr")
            assert wait_until(lambda: app.call("is_busy") is False, 60)
        elif how == "quit":
            assert app.quit() == 0
        else:
            app.kill()  # the workers are left to notice on their own
        assert wait_until(lambda: not workers_with(f"TMPDIR={tmp}"), 60)
        assert wait_until(lambda: os.listdir(tmp) == [], 30), list(os.walk(tmp))
        assert os.listdir(docs) == ["scan.pdf"]
    finally:
        if app.proc.poll() is None:
            app.quit()


def test_a_job_runs_when_the_app_is_process_one(home):
    """In a container the app is often process 1: its workers must not take that for an app that
    died before they started."""
    unshare = ["unshare", "--user", "--map-root-user", "--pid", "--fork", "--mount-proc"]
    if subprocess.run(unshare + ["/bin/true"], capture_output=True).returncode != 0:
        pytest.skip("no new process namespaces here")
    source = pdfs.text_pdf(os.path.join(home.path, "report.pdf"), pages=1, seed=11, marker="FIRSTPID")
    jobs = run_tool(home, "extract", [source], prefix=unshare)
    assert [j["status"] for j in jobs] == ["done"], jobs
    assert "FIRSTPID-1" in open(jobs[0]["output"], encoding="utf-8").read()
