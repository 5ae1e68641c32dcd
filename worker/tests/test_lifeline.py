"""A worker whose app dies stops its whole process group and deletes its partial outputs."""

import json
import os
import signal
import subprocess
import time

import pytest

from conftest import PYTHON
from test_frame import copy_worker_with_tool

# Stands in for the app: starts the worker as the leader of a new process group, the way the
# app does, gives it its request, and then waits until it is killed.
APP = """
import subprocess, sys, time
worker = subprocess.Popen([sys.executable, sys.argv[1], "-"], stdin=subprocess.PIPE,
                          stdout=open(sys.argv[3], "wb"), stderr=subprocess.DEVNULL,
                          process_group=0)
worker.stdin.write(sys.argv[2].encode())
worker.stdin.close()
print(worker.pid, flush=True)
time.sleep(600)
"""

# A tool that is busy: it has written part of its output and has a child in its group.
BUSY_TOOL = """
import subprocess, time
def run(request, out):
    with open(request["output"], "w") as f:
        f.write("half")
    child = subprocess.Popen(["sleep", "600"])
    out.log("INFO", f"child {child.pid}")
    time.sleep(600)
"""


def gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def stopped(pid):
    """Every thread of `pid` has stopped. SIGSTOP takes effect only once each thread has been
    scheduled, and the kernel treats a process as a stopped job only when all of them have."""
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
        states = []
        for task in tasks:
            with open(f"/proc/{pid}/task/{task}/stat") as f:
                states.append(f.read().rsplit(")", 1)[1].split()[0])
    except FileNotFoundError:
        return False
    return bool(states) and all(state == "T" for state in states)


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


@pytest.mark.parametrize("paused", [False, True], ids=["running", "paused"])
def test_worker_ends_its_group_and_deletes_partials_when_the_app_dies(tmp_path, paused):
    worker = copy_worker_with_tool(tmp_path, "compress", BUSY_TOOL)
    partial = tmp_path / ".report_compressed.3.vrm-partial.pdf"
    bystander = tmp_path / "report.pdf"
    bystander.write_text("input")
    request = {"tool": "compress", "input": str(bystander), "output": str(partial),
               "options": {}}
    lines = tmp_path / "lines.jsonl"
    app = subprocess.Popen([PYTHON, "-c", APP, worker, json.dumps(request), str(lines)],
                           stdout=subprocess.PIPE, text=True)
    started = []  # killed at the end if the worker failed to do it
    try:
        worker_pid = int(app.stdout.readline())
        started.append(worker_pid)

        def child_pid():
            for line in lines.read_text().splitlines():
                msg = json.loads(line).get("msg", "")
                if msg.startswith("child "):
                    return int(msg.split()[1])
            return None

        assert wait_for(lambda: child_pid() is not None, 30), lines.read_text()
        child = child_pid()
        started.append(child)
        assert partial.exists()
        if paused:
            os.killpg(worker_pid, signal.SIGSTOP)
            # A worker the app paused was stopped long before the app died; killing the app
            # while the stop is still on its way is a different case.
            assert wait_for(lambda: stopped(worker_pid) and stopped(child), 60)
        app.kill()
        app.wait()
        assert wait_for(lambda: gone(worker_pid) and gone(child), 60)
        assert not partial.exists()
        assert bystander.read_text() == "input"
    finally:
        app.kill()
        app.wait()
        for pid in started:
            if not gone(pid):
                os.kill(pid, signal.SIGKILL)
