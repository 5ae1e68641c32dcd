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
    with open(request.path("output"), "w") as f:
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
        # The partial outputs go once the group is gone, deleted by a process outside it.
        assert wait_for(lambda: not partial.exists(), 30)
        assert bystander.read_text() == "input"
    finally:
        app.kill()
        app.wait()
        for pid in started:
            if not gone(pid):
                os.kill(pid, signal.SIGKILL)


# A tool whose own thread keeps writing page images into its partial folder, as OCR does.
WRITING_TOOL = """
import os
def run(request, out):
    folder = request.output
    os.mkdir(folder)
    out.log("INFO", "writing")
    n = 0
    while True:
        with open(os.path.join(folder, f"{n}.png"), "w") as f:
            f.write("page")
        n += 1
"""


def test_nothing_is_written_after_the_partials_are_deleted(tmp_path):
    """The worker's own thread goes on writing while the watch cleans up: the partial folder is
    deleted only once nothing of the group can write into it again."""
    worker = copy_worker_with_tool(tmp_path, "compress", WRITING_TOOL)
    partial = tmp_path / ".scan_ocr.1.vrm-partial"
    request = {"tool": "compress", "input": str(tmp_path / "scan.pdf"), "output": str(partial),
               "options": {}}
    lines = tmp_path / "lines.jsonl"
    app = subprocess.Popen([PYTHON, "-c", APP, worker, json.dumps(request), str(lines)],
                           stdout=subprocess.PIPE, text=True)
    worker_pid = None
    try:
        worker_pid = int(app.stdout.readline())
        assert wait_for(lambda: "writing" in lines.read_text(), 30), lines.read_text()
        app.kill()
        app.wait()
        assert wait_for(lambda: gone(worker_pid), 60)
        assert wait_for(lambda: not partial.exists(), 30), sorted(os.listdir(partial))[:5]
    finally:
        app.kill()
        app.wait()
        if worker_pid and not gone(worker_pid):
            os.killpg(worker_pid, signal.SIGKILL)


# The app as process 1 of a new process namespace, as in a container: it starts the worker with
# the environment given and prints the worker's exit status.
APP_AS_PID_ONE = """
import os, subprocess, sys
env = dict(os.environ)
env.pop("VRM_APP_PID", None)
if sys.argv[3] == "named":
    env["VRM_APP_PID"] = str(os.getpid())
assert os.getpid() == 1
worker = subprocess.run([sys.executable, sys.argv[1], "-"], input=sys.argv[2].encode(),
                        capture_output=True, env=env, process_group=0)
print(worker.returncode, flush=True)
"""
QUICK_TOOL = """
def run(request, out):
    return {"ran": True}
"""
UNSHARE = ["unshare", "--user", "--map-root-user", "--pid", "--fork", "--mount-proc"]


# A worker that gives up ends its own process group, itself included.
@pytest.mark.parametrize("app, status", [("named", 0), ("unnamed", -signal.SIGKILL)])
def test_an_app_that_is_process_one(tmp_path, app, status):
    """Named in the worker's environment, an app that is process 1 is the worker's parent like
    any other; a worker that does not know its app takes a parent of 1 for one that is gone."""
    if subprocess.run(UNSHARE + ["/bin/true"], capture_output=True).returncode != 0:
        pytest.skip("no new process namespaces here")
    worker = copy_worker_with_tool(tmp_path, "compress", QUICK_TOOL)
    request = json.dumps({"tool": "compress", "input": "/x.pdf", "output": "/y.vrm-partial.pdf"})
    run = subprocess.run(UNSHARE + [PYTHON, "-c", APP_AS_PID_ONE, worker, request, app],
                         capture_output=True, text=True, timeout=120)
    assert run.stdout.split() == [str(status)], run.stderr
