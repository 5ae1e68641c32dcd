"""restart_app from the real window's page under Xvfb: the engines are shut down with the queue
written, and a new process brings up a new window on the same data folder although the old one
held it a moment before. Needs DISPLAY and a session bus (scripts/with-test-services)."""

import json
import os
import shutil
import signal
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_pdfs as pdfs  # noqa: E402
from test_window import data_home, home, window  # noqa: E402,F401
from window_driver import APP, app_processes, wait_for  # noqa: E402

pytestmark = pytest.mark.skipif(
    not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS")
    or not shutil.which("xdotool"),
    reason="needs an X display, a session bus and xdotool")


def visible_windows(pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "Keslo PDF Tools"],
                           capture_output=True, text=True, timeout=30)
    return found.stdout.split()


# restart_app relaunches at once; an exit for a relaunch (what an installed update asks for) runs
# the final exit first, whose engine shutdown writes the queue.
@pytest.mark.parametrize("command", ["restart_app", "shell_exit_and_relaunch"])
def test_restart_brings_up_a_new_window_with_the_queue_kept(window, data_home, tmp_path, command):
    pdf = tmp_path / "kept.pdf"
    pdfs.text_pdf(str(pdf), pages=1)
    added = window.run("window.__KESLO__.invoke('add_paths', {tool: 'split', paths: [%s]}).then(done)"
                       % json.dumps(str(pdf)))
    assert added["added"] == 1
    (old,) = app_processes(data_home)
    try:
        window.run("window.__KESLO__.invoke('%s'); setTimeout(() => done(true), 50);" % command)
    except AssertionError:
        pass  # the page may go with its process before the script has ended
    new = wait_for(lambda: [p for p in app_processes(data_home) if p != old], timeout=60, what="the relaunch")
    try:
        wait_for(lambda: not os.path.exists(f"/proc/{old}") or
                 open(f"/proc/{old}/stat").read().rsplit(")", 1)[1].split()[0] == "Z", what="the old process to end")
        wait_for(lambda: visible_windows(new[0]), timeout=60, what="the new window")
        queue = os.path.join(data_home, "com.quernwald.rirudeve", "split-queue.json")
        with open(queue) as f:
            jobs = json.load(f)["jobs"]
        assert [(j["input"], j["status"]) for j in jobs] == [(str(pdf), "queued")]
    finally:
        for pid in new:
            os.kill(pid, signal.SIGTERM)
        wait_for(lambda: not [p for p in new if p in app_processes(data_home)], what="the relaunched app to quit")
