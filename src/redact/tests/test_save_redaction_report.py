"""save_redaction_report through keslo-headless: real start-up, engines and worker processes,
with a worker that only ends each job with the "done" extras its file's script names, so that
finished jobs carry redaction logs. The saved PDFs are read back with pdftotext and qpdf."""

import json
import os
import re
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "lib", "tests"))
import e2e_pdfs as pdfs  # noqa: E402
import headless_driver as driver  # noqa: E402
from headless_driver import CommandError, Headless, Home  # noqa: E402

# Writes what the tool expects (its output, or one split part) and ends with the script of its
# input's name: {"code": n, "extra": {...}}; no script is a plain success.
WORKER = r'''import json, os, sys
request = json.loads(sys.stdin.buffer.read())
script = os.path.join(os.environ["KESLO_REPORT_TEST_DIR"], os.path.basename(request["input"]) + ".json")
step = json.load(open(script)) if os.path.exists(script) else {"code": 0}
if "output" in request:
    open(request["output"], "wb").write(b"%PDF-1.4\n%%EOF\n")
if "outputDir" in request:
    open(os.path.join(request["outputDir"], "0001.part"), "wb").write(b"%PDF-1.4\n%%EOF\n")
line = {"t": "done", "code": step["code"]}
if "extra" in step:
    line["extra"] = step["extra"]
sys.stdout.write(json.dumps(line) + "\n")
sys.exit(step["code"])
'''

WHEN = "3 May 2025, 09:30"


def log(name, count=1):
    return {"redactionLog": {"name": name, "pageCount": 2,
                             "items": [{"tag": "EMAIL", "kind": "email", "count": count, "pages": [1, 2]}],
                             "levels": {"email": "full"}},
            "redactedCount": 1}


SCRIPTS = {
    "a.pdf": {"code": 0, "extra": log("alpha [NAME].pdf")},
    "b.pdf": {"code": 0, "extra": log("bravo.pdf", count="3")},  # unreadable: a count as text
    "c.pdf": {"code": 0, "extra": log("charlie.pdf")},
    "d.pdf": {"code": 2, "extra": log("delta.pdf")},            # failed
    "e.pdf": {"code": 0, "extra": {"redactedCount": 0}},          # done, no log
    "s.pdf": {"code": 0, "extra": dict(log("split one.pdf"), partCount=1, parts=[{"start": 1, "end": 1}])},
}


class Run:
    def __init__(self, home, app, ids):
        self.home, self.app, self.ids = home, app, ids

    def save(self, path, ids, tool="ocr"):
        return self.app.call("save_redaction_report", tool=tool, ids=ids, path=path, when=WHEN)

    def folder(self, name):
        path = os.path.join(self.home.path, "out", name)
        os.makedirs(path)
        return path


@pytest.fixture(scope="module")
def run():
    home = Home(prefix="keslo-report-")
    runtime = os.path.join(home.path, "runtime")
    os.makedirs(os.path.join(runtime, "worker"))
    for name in ("python", "bin", "tessdata"):
        os.symlink(os.path.join(driver.RUNTIME, name), os.path.join(runtime, name))
    with open(os.path.join(runtime, "worker", "vrm_worker.py"), "w") as f:
        f.write(WORKER)
    scripts = os.path.join(home.path, "scripts")
    inputs = os.path.join(home.path, "in")
    os.makedirs(scripts)
    os.makedirs(inputs)
    for name, script in SCRIPTS.items():
        with open(os.path.join(scripts, name + ".json"), "w") as f:
            json.dump(script, f)
    paths = {n: pdfs.text_pdf(os.path.join(inputs, n), pages=1, lines=1) for n in
             ("a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf", "s.pdf", "queued.pdf")}

    app = Headless(home.env(VRM_RUNTIME_DIR=runtime, KESLO_REPORT_TEST_DIR=scripts))
    try:
        app.call("add_paths", tool="ocr", paths=[paths[n] for n in ("a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf")])
        app.call("add_paths", tool="split", paths=[paths["s.pdf"]])
        app.call("start", tool="ocr")
        app.call("start", tool="split")
        snaps = app.wait_idle(["ocr", "split"], 120)
        app.call("add_paths", tool="ocr", paths=[paths["queued.pdf"]])
        jobs = app.call("get_snapshot", tool="ocr")["jobs"] + snaps["split"]["jobs"]
        ids = {os.path.basename(j["input"]): j["id"] for j in jobs}
        statuses = {os.path.basename(j["input"]): j["status"] for j in jobs}
        assert statuses == {"a.pdf": "done", "b.pdf": "done", "c.pdf": "done", "d.pdf": "failed",
                            "e.pdf": "done", "s.pdf": "done", "queued.pdf": "queued"}, [(j["input"][-6:], j["message"]) for j in jobs if j["status"] == "failed"]
        yield Run(home, app, ids)
    finally:
        assert app.quit() == 0
        home.cleanup()


def text_of(path):
    return subprocess.run(["pdftotext", "-enc", "UTF-8", path, "-"], capture_output=True, text=True,
                          check=True).stdout


def in_order(text, *parts):
    at = 0
    for part in parts:
        found = text.find(part, at)
        assert found >= 0, (part, text)
        at = found + len(part)


def test_logs_come_in_queue_order_whatever_the_ids_and_unreadable_ones_are_left_out(run):
    ids = run.ids
    path = os.path.join(run.folder("order"), "Redaction log.pdf")
    assert run.save(path, [ids["c.pdf"], 4242, ids["b.pdf"], ids["d.pdf"], ids["a.pdf"]]) == 2
    text = text_of(path)
    in_order(text, "Redaction log", "Bulk OCR · Keslo PDF Tools ", " · Saved " + WHEN, "2 files · 4 pages · 2 items",
             "alpha [NAME].pdf", "charlie.pdf")
    assert re.search(r"Bulk OCR · Keslo PDF Tools \d+\.\d+\.\d+ · Saved", text), text
    assert "bravo" not in text and "delta" not in text
    assert subprocess.run(["qpdf", "--check", path], capture_output=True).returncode == 0
    assert sorted(os.listdir(os.path.dirname(path))) == ["Redaction log.pdf"]
    # No ids: every done job with a readable log.
    assert run.save(path, []) == 2


def test_jobs_without_a_readable_log_give_the_sentence_and_write_nothing(run):
    ids = run.ids
    folder = run.folder("none")
    for chosen in ([ids["d.pdf"], ids["queued.pdf"], ids["e.pdf"]], [ids["b.pdf"]], [999999]):
        with pytest.raises(CommandError, match="None of these files were redacted.$"):
            run.save(os.path.join(folder, "log.pdf"), chosen)
    assert os.listdir(folder) == []


@pytest.mark.parametrize("chosen", ["report", os.path.join("my.logs", "log.pdf"), ".log", "log.final.txt"])
def test_the_log_gets_exactly_the_chosen_name(run, chosen):
    folder = run.folder("named-" + chosen.replace("/", "-"))
    path = os.path.join(folder, chosen)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    assert run.save(path, [run.ids["a.pdf"]]) == 1
    assert open(path, "rb").read(8) == b"%PDF-1.4"
    assert sorted(os.listdir(os.path.dirname(path))) == [os.path.basename(path)]


def test_a_missing_folder_gives_the_systems_reason_and_leaves_nothing(run):
    folder = run.folder("missing")
    with pytest.raises(CommandError, match=r"Couldn't save the log: No such file or directory$"):
        run.save(os.path.join(folder, "gone", "log.pdf"), [])
    assert os.listdir(folder) == []


def test_an_existing_file_is_replaced_in_one_rename(run):
    folder = run.folder("replace")
    path = os.path.join(folder, "log.pdf")
    with open(path, "w") as f:
        f.write("the old log")
    os.link(path, os.path.join(folder, "old name.pdf"))
    assert run.save(path, [run.ids["c.pdf"]]) == 1
    assert "charlie.pdf" in text_of(path)
    # Written beside and renamed over: the old file is whole under its other name.
    assert open(os.path.join(folder, "old name.pdf")).read() == "the old log"
    assert sorted(os.listdir(folder)) == ["log.pdf", "old name.pdf"]


def test_another_tool_heads_the_log_with_its_id(run):
    path = os.path.join(run.folder("split"), "split.pdf")
    assert run.save(path, [], tool="split") == 1
    in_order(text_of(path), "Redaction log", "split · Keslo PDF Tools ", "split one.pdf")
