"""The worker as the build ships it (resources/worker/ beside the app, with the bytecode that the
runtime bundling step compiles): bytecode for every module, made from the shipped source, and
used by the runtime's own interpreter."""

import importlib.util
import json
import os
import subprocess

import pytest

BIN_DIR = os.environ.get("KESLO_BIN_DIR", "")
SHIPPED = os.path.join(BIN_DIR, "resources", "worker")
RUNTIME = os.path.join(BIN_DIR, "resources", "runtime")
PYTHON = os.path.join(RUNTIME, "python", "bin", "python3")

pytestmark = pytest.mark.skipif(
    not (os.path.isfile(os.path.join(SHIPPED, "vrm_worker.py")) and os.path.isfile(PYTHON)),
    reason="needs a build with its runtime bundled (KESLO_BIN_DIR)")

# The flags word of a .pyc that is checked against a hash of its source at every import.
CHECKED_HASH = 0b11


def shipped_modules():
    for folder, dirs, files in os.walk(SHIPPED):
        dirs[:] = [d for d in dirs if d != "__pycache__"]
        for name in files:
            if name.endswith(".py"):
                yield os.path.join(folder, name)


def test_every_shipped_module_has_bytecode_of_its_own_source():
    modules = list(shipped_modules())
    assert os.path.join(SHIPPED, "vrm", "protocol.py") in modules
    for source in modules:
        with open(source, "rb") as f:
            text = f.read()
        with open(importlib.util.cache_from_source(source), "rb") as f:
            header = f.read(16)
        assert header[:4] == importlib.util.MAGIC_NUMBER, source
        # Checked at every import, so bytecode of an older source is never run.
        assert int.from_bytes(header[4:8], "little") == CHECKED_HASH, source
        assert header[8:16] == importlib.util.source_hash(text), \
            f"{source} changed after its bytecode was made: run scripts/bundle-runtime-linux.sh"


def test_the_runtime_runs_the_worker_from_its_bytecode(tmp_path):
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env.update(PYTHONHOME=os.path.join(RUNTIME, "python"), PYTHONNOUSERSITE="1",
               PYTHONDONTWRITEBYTECODE="1", PYTHONUTF8="1", PYTHONUNBUFFERED="1")
    request = {"tool": "extract", "input": str(tmp_path / "missing.pdf"),
               "output": str(tmp_path / "out.vrm-partial.txt"), "options": {}}
    proc = subprocess.run([PYTHON, "-v", os.path.join(SHIPPED, "vrm_worker.py"), "-"],
                          input=json.dumps(request).encode(), capture_output=True, timeout=60,
                          env=env, cwd="/")
    assert json.loads(proc.stdout.splitlines()[-1])["t"] == "done"
    loaded = proc.stderr.decode()
    for module in ("vrm/__init__", "vrm/protocol", "vrm/lifeline", "vrm/extract"):
        pyc = importlib.util.cache_from_source(os.path.join(SHIPPED, module + ".py"))
        assert f"# code object from '{pyc}'" in loaded, module
