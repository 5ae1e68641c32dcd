"""Runs the real worker script as a child process, the way the app does."""

import json
import os
import subprocess
import sys

import pytest

WORKER_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORKER = os.path.join(WORKER_DIR, "vrm_worker.py")
PYTHON = "/usr/bin/python3"

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The worker's own package, for the tests that call its parts directly.
sys.path.insert(0, WORKER_DIR)


class Result:
    def __init__(self, proc):
        self.status = proc.returncode
        self.stdout = proc.stdout
        self.stderr = proc.stderr
        self.lines = [json.loads(line) for line in proc.stdout.splitlines()]

    @property
    def done(self):
        done = [m for m in self.lines if m["t"] == "done"]
        assert len(done) == 1, self.stdout
        return done[0]

    @property
    def code(self):
        assert self.done["code"] == self.status
        return self.status

    @property
    def extra(self):
        return self.done.get("extra")

    def of_type(self, t):
        return [m for m in self.lines if m["t"] == t]

    def logs(self, level):
        return [m["msg"] for m in self.of_type("log") if m["level"] == level]


def run_worker(request, worker=WORKER, timeout=120):
    """`request` is a dict (sent as JSON) or raw bytes."""
    data = request if isinstance(request, bytes) else json.dumps(request).encode()
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env.update(PYTHONNOUSERSITE="1", PYTHONDONTWRITEBYTECODE="1", PYTHONUTF8="1",
               PYTHONUNBUFFERED="1")
    proc = subprocess.run([PYTHON, worker, "-"], input=data, capture_output=True,
                          timeout=timeout, env=env, cwd="/")
    return Result(proc)


@pytest.fixture
def worker():
    return run_worker
