"""The worker's frame: request reading, dispatch, and one code for every kind of failure."""

import os
import shutil
import textwrap

import pytest

from conftest import WORKER_DIR, run_worker


def copy_worker_with_tool(tmp_path, tool, source):
    """A copy of the worker whose `tool` module is replaced by `source`."""
    root = tmp_path / "worker"
    shutil.copytree(WORKER_DIR, root, ignore=shutil.ignore_patterns("tests", "__pycache__"))
    (root / "vrm" / f"{tool}.py").write_text(textwrap.dedent(source))
    return str(root / "vrm_worker.py")


@pytest.mark.parametrize("request_data, code, msg_start", [
    (b"not json", 2, "The worker couldn't read its request"),
    (b"", 2, "The worker couldn't read its request"),
    (b"[1, 2]", 2, "The worker couldn't read its request: not a JSON object"),
    (b'{"tool": "shred"}', 3, "The worker doesn't know the tool “shred”"),
    (b'{"tool": "../protocol"}', 3, "The worker doesn't know the tool"),
    (b'{"options": {}}', 3, "The worker doesn't know the tool “None”"),
    (b'{"tool": "split", "options": [1]}', 2,
     "The worker couldn't read its request: “options” is not an object"),
])
def test_unusable_requests(request_data, code, msg_start):
    result = run_worker(request_data)
    assert result.code == code
    assert result.done["msg"].startswith(msg_start)


@pytest.mark.parametrize("tool, given, missing", [
    ("compress", {"input": "/in.pdf"}, "output"),
    ("extract", {"input": "/in.pdf", "output": ""}, "output"),
    ("ocr", {"input": 7, "output": "/out.pdf"}, "input"),
    ("merge", {"inputs": ["/a.pdf", None], "output": "/out.pdf"}, "inputs"),
    ("split", {"input": "/in.pdf", "output": "/out"}, "outputDir"),
])
def test_every_tool_refuses_a_request_without_its_paths_alike(tool, given, missing):
    result = run_worker({"tool": tool, **given})
    assert result.code == 2
    assert result.done["msg"] == f"The request has no usable “{missing}”"


@pytest.mark.parametrize("source, code, msg", [
    # A bug in a tool is a crash (retried), never another meaning of its code.
    ("def run(request, out):\n    raise KeyError('input')\n", 15, "KeyError: 'input'"),
    ("def run(request, out):\n    raise SystemExit(6)\n", 15,
     "The worker stopped unexpectedly (exit 6)"),
    ("import no_such_module_here\ndef run(request, out):\n    return None\n", 3,
     "A required component is missing: no_such_module_here"),
    ("from vrm.protocol import Encrypted\n"
     "def run(request, out):\n    raise Encrypted('locked')\n", 8, "locked"),
    ("def run(request, out):\n    return [1]\n", 15, "The tool returned an invalid result"),
    ("from vrm.protocol import WorkerError\n"
     "def run(request, out):\n    raise WorkerError(code=4, msg='Disk full')\n", 4, "Disk full"),
    ("from vrm.protocol import WorkerError\n"
     "def run(request, out):\n    raise WorkerError(msg='Bad\\nthing', code=7)\n", 7, "Bad thing"),
])
def test_tool_failures_map_to_one_code(tmp_path, source, code, msg):
    worker = copy_worker_with_tool(tmp_path, "split", source)
    result = run_worker({"tool": "split"}, worker=worker)
    assert result.code == code
    assert result.done["msg"] == msg
    if "raise" in source and code == 15:
        assert "Traceback" in result.stderr.decode()


def test_stdout_carries_only_protocol_lines(tmp_path):
    worker = copy_worker_with_tool(tmp_path, "split", """
        import logging, os, subprocess
        def run(request, out):
            print("stray print")
            os.write(1, b"raw write\\n")
            subprocess.run(["echo", "child output"])
            logging.getLogger("somelib").warning("careful")
            logging.getLogger("somelib").debug("noise")
            out.stage("Reading", total=100000, unit="page")
            for i in range(1, 100001):
                out.progress(i, 100000)
            return {"partCount": 0, "ratio": float("nan")}
    """)
    result = run_worker({"tool": "split"}, worker=worker)
    assert result.code == 0
    types = [m["t"] for m in result.lines]
    assert types[:2] == ["log", "stage"] and types[-1] == "done"
    assert set(types[2:-1]) == {"progress"}
    assert result.lines[0] == {"t": "log", "level": "WARNING", "msg": "careful"}
    # Progress is throttled, but the last line of a stage is never dropped.
    progress = result.of_type("progress")
    assert len(progress) < 1000
    assert progress[-1] == {"t": "progress", "current": 100000, "total": 100000}
    assert result.extra == {"partCount": 0, "ratio": None}
    stderr = result.stderr.decode()
    assert "stray print" in stderr and "raw write" in stderr and "child output" in stderr


def test_worker_finds_its_package_from_any_folder(tmp_path):
    # Started through a symbolic link, from another folder, without PYTHONPATH.
    link = tmp_path / "vrm_worker.py"
    os.symlink(os.path.join(WORKER_DIR, "vrm_worker.py"), link)
    result = run_worker(b'{"tool": "shred"}', worker=str(link))
    assert result.code == 3
