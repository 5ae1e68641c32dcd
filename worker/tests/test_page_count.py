"""The page counter the app runs with `python -I -c <text of page_count.py>`."""

import json
import os
import subprocess

import pdfs
from conftest import PYTHON, WORKER_DIR


def count(paths):
    with open(os.path.join(WORKER_DIR, "page_count.py")) as f:
        script = f.read()
    proc = subprocess.run([PYTHON, "-I", "-c", script], input=json.dumps(paths).encode(),
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
    return proc.stdout


def test_one_count_or_null_per_path_in_order(tmp_path):
    three = pdfs.text_pdf(tmp_path / "three.pdf", 3)
    one = pdfs.text_pdf(tmp_path / "ünïcode one.pdf", 1)
    not_pdf = tmp_path / "notes.pdf"
    not_pdf.write_text("hello")
    locked = pdfs.encrypt(three, tmp_path / "locked.pdf")
    paths = [str(three), str(tmp_path / "missing.pdf"), str(not_pdf), str(locked), str(one),
             str(three)]
    stdout = count(paths)
    # Nothing but one JSON array: the app reads the whole output as JSON.
    assert json.loads(stdout) == [3, None, None, None, 1, 3]


def test_empty_list():
    assert json.loads(count([])) == []
