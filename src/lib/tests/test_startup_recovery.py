"""Start-up through keslo-headless: queues restored from seeded queue files, interrupted work put
back, leftover workers stopped, their partial outputs deleted, and the queue files left as they
were."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_pdfs as pdfs  # noqa: E402
from headless_driver import Headless, app_env, data_dir  # noqa: E402


def job(id, status, **fields):
    record = {
        "id": id, "input": f"/nowhere/{id}.pdf", "inputs": [], "name": None, "groupDir": None,
        "target": None, "baseDir": "/nowhere", "sizeBytes": 10, "status": status, "stage": "Images",
        "stageCurrent": 2.0, "stageTotal": 5.0, "pages": 3, "progress": 0.5, "output": None,
        "outputs": [], "outputSize": None, "extra": None, "message": None, "errorKind": None,
        "attempts": 1, "warnings": 1, "startedAt": 1000, "finishedAt": None, "activeMs": 400,
    }
    record.update(fields)
    return record


def queue(state, jobs, next_id, in_flight=(), settings=None):
    return json.dumps({"version": 1, "settings": settings if settings is not None else {}, "jobs": jobs,
                       "next_id": next_id, "state": state, "in_flight": list(in_flight)})


@pytest.fixture
def home():
    folder = tempfile.mkdtemp(prefix="keslo-startup-")
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def sleeper(*marker):
    """A process in its own group whose command line carries `marker`."""
    proc = subprocess.Popen(["/usr/bin/python3", "-c", "import time; time.sleep(120)", *marker],
                            start_new_session=True)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:  # until its command line is the python one, however late
        with open(f"/proc/{proc.pid}/cmdline", "rb") as f:
            if b"sleep(120)" in f.read():
                break
        time.sleep(0.02)
    return proc


def test_start_up_restores_queues_and_cleans_up_the_last_run(home):
    data = data_dir(home)
    os.makedirs(data)
    work = os.path.join(home, "work")
    os.makedirs(work)

    worker = sleeper("/app/resources/worker/vrm_worker.py")
    stranger = sleeper()
    partial = os.path.join(work, "a_compressed.vrm-partial.pdf")
    other_partial = os.path.join(work, "b.vrm-partial")
    not_ours = os.path.join(work, "b.pdf")
    older = os.path.join(work, "scan_ocr.vrm-partial.pdf")
    older_sidecar = os.path.join(work, "scan_ocr.vrm-partial.txt")
    for path in (partial, not_ours, older, older_sidecar):
        with open(path, "w") as f:
            f.write("x")
    os.makedirs(other_partial)

    files = {
        "compress": queue("running",
                          [job(3, "running"), job(4, "paused", attempts=2), job(5, "done", message="Saved 10%")], 2,
                          in_flight=[{"pid": worker.pid, "partials": [partial]},
                                     {"pid": stranger.pid, "partials": [other_partial, not_ours]}],
                          settings={"parallelFiles": 500, "targetDpi": 5}),
        "ocr": queue("paused", [job(1, "paused")], 2, in_flight=[[0, older]]),
        "extract": queue("idle", [job(7, "running")], 8),
        "split": "{\"version\": 1, \"jobs\": [",
        "merge": queue("running", [job(1, "done"), job(2, "failed")], 3),
    }
    for tool, text in files.items():
        with open(os.path.join(data, f"{tool}-queue.json"), "w") as f:
            f.write(text)
    before = {tool: open(os.path.join(data, f"{tool}-queue.json"), "rb").read() for tool in files}

    app = Headless(app_env(home))
    try:
        snap = {tool: app.call("get_snapshot", tool=tool) for tool in files}

        compress = snap["compress"]
        assert compress["state"] == "paused"
        assert [j["id"] for j in compress["jobs"]] == [3, 4, 5]
        for j in compress["jobs"][:2]:
            assert j["status"] == "queued"
            assert j["message"] == "Interrupted — will restart"
            assert j["stage"] is None and j["progress"] == 0 and j["activeMs"] == 0
        assert compress["jobs"][1]["attempts"] == 2
        assert compress["jobs"][2]["status"] == "done"
        assert compress["settings"]["parallelFiles"] == 64
        assert compress["settings"]["targetDpi"] == 36

        assert snap["ocr"]["state"] == "paused"
        assert snap["extract"]["state"] == "idle"
        assert snap["extract"]["jobs"][0]["status"] == "queued"
        assert snap["split"]["state"] == "idle" and snap["split"]["jobs"] == []
        assert snap["merge"]["state"] == "idle" and len(snap["merge"]["jobs"]) == 2

        assert worker.wait(timeout=60) == -signal.SIGKILL
        assert stranger.poll() is None, "a process that is no worker is left alone"
        assert not os.path.exists(partial) and not os.path.exists(other_partial)
        assert not os.path.exists(older) and not os.path.exists(older_sidecar)
        assert os.path.exists(not_ours), "only our own temporaries are deleted"

        time.sleep(3)
        after = {tool: open(os.path.join(data, f"{tool}-queue.json"), "rb").read() for tool in files}
        assert after == before, "start-up never rewrites a queue file"
        assert os.stat(data).st_mode & 0o777 == 0o700
    finally:
        stranger.kill()
        code = app.quit()
    assert code == 0


def test_an_unreadable_queue_file_is_kept_before_the_first_save_replaces_it(home):
    """One record the reader refuses, here a status of a newer version, makes the whole file
    unreadable: the tool starts empty, and its first save keeps the file under another name."""
    data = data_dir(home)
    os.makedirs(data)
    path = os.path.join(data, "split-queue.json")
    newer = queue("running", [job(1, "done"), job(2, "archived")], 3)
    with open(path, "w") as f:
        f.write(newer)
    os.chmod(path, 0o644)
    with open(path + ".unreadable", "w") as f:
        f.write("kept from an earlier start")

    app = Headless(app_env(home))
    try:
        assert app.call("get_snapshot", tool="split")["jobs"] == []
    finally:
        assert app.quit() == 0
    with open(path + ".unreadable") as f:
        assert f.read() == newer
    assert os.stat(path + ".unreadable").st_mode & 0o777 == 0o600
    with open(path) as f:
        assert json.load(f)["jobs"] == []

    # Readable now: nothing more is set aside.
    app = Headless(app_env(home))
    assert app.quit() == 0
    with open(path + ".unreadable") as f:
        assert f.read() == newer


def test_an_original_a_crash_left_beside_its_place_goes_back(home):
    """A replace-mode commit keeps the original beside itself until its replacement is in place;
    after a crash in between, the next start puts it back where that place is free."""
    data = data_dir(home)
    os.makedirs(data)
    work = os.path.join(home, "work")
    os.makedirs(work)
    files = {".report.9.vrm-original.pdf": "original report",
             ".other.10.vrm-original.pdf": "original other", "other.pdf": "already there"}
    for name, text in files.items():
        with open(os.path.join(work, name), "w") as f:
            f.write(text)
    jobs = [job(9, "running", input=os.path.join(work, "report.pdf"), baseDir=work),
            job(10, "running", input=os.path.join(work, "other.pdf"), baseDir=work)]
    with open(os.path.join(data, "compress-queue.json"), "w") as f:
        f.write(queue("running", jobs, 11))

    app = Headless(app_env(home))
    try:
        assert [j["status"] for j in app.call("get_snapshot", tool="compress")["jobs"]] == ["queued", "queued"]
        found = {}
        for name in sorted(os.listdir(work)):
            with open(os.path.join(work, name)) as f:
                found[name] = f.read()
        assert found == {"report.pdf": "original report", ".other.10.vrm-original.pdf": "original other",
                         "other.pdf": "already there"}
    finally:
        assert app.quit() == 0


@pytest.mark.parametrize("tool, settings, sources, expected", [
    ("split", {"mode": "every", "every": 1}, ["report.pdf"], ["report_01.pdf", "report_02.pdf", "report_03.pdf"]),
    ("compress", {}, ["report.pdf"], ["report_compressed.pdf"]),
    ("merge", {}, ["a.pdf", "b.pdf"], ["Merged.pdf"]),
])
def test_a_job_placed_just_before_a_crash_comes_back_done_and_never_runs_again(home, tool, settings, sources,
                                                                                expected):
    """The queue file still says running, as when the app dies in the seconds between a job's
    placement and the next save (held here): the journal brings the job back done, with its
    outputs, and nothing is written twice."""
    data = data_dir(home)
    os.makedirs(data)
    work = os.path.join(home, "work")
    os.makedirs(work)
    inputs = [os.path.join(work, name) for name in sources]
    for n, source in enumerate(inputs):
        pdfs.image_pdf(source, pages=3, pixels=(400, 300), seed=n)
    group = {"inputs": inputs, "name": "Merged"} if tool == "merge" else {}
    stored_job = job(1, "running", input=inputs[0], baseDir=work, sizeBytes=sum(map(os.path.getsize, inputs)),
                     **group)
    path = os.path.join(data, f"{tool}-queue.json")
    stored = queue("running", [stored_job], 2, in_flight=[{"pid": 0, "partials": []}], settings=settings)
    with open(path, "w") as f:
        f.write(stored)
    journal = os.path.join(data, f"{tool}-queue.journal")
    hold = os.path.join(home, "hold-saves")
    open(hold, "w").close()

    app = Headless(app_env(home, VRM_TEST_HOLD_QUEUE_SAVES=hold))
    try:
        assert app.call("get_snapshot", tool=tool)["jobs"][0]["message"] == "Interrupted — will restart"
        app.call("start", tool=tool)
        first = app.wait_idle(tool, 120)[tool]["jobs"][0]
    finally:
        app.kill()
    assert first["status"] == "done", first
    assert set(expected) <= {os.path.basename(p) for p in [first["output"], *first["outputs"]] if p}
    with open(path) as f:
        assert f.read() == stored  # no save came between the placement and the kill
    assert os.stat(journal).st_mode & 0o777 == 0o600
    placed = {name: os.stat(os.path.join(work, name)).st_ino for name in expected}
    assert sorted(os.listdir(work)) == sorted([*sources, *expected])

    app = Headless(app_env(home))
    try:
        again = app.call("get_snapshot", tool=tool)
        assert again["state"] == "idle"
        assert again["jobs"] == [first]
        app.call("start", tool=tool)
        deadline = time.monotonic() + 30
        while os.path.getsize(journal) and time.monotonic() < deadline:  # the first save takes it in
            time.sleep(0.1)
        assert os.path.getsize(journal) == 0
        with open(path) as f:
            assert json.load(f)["jobs"] == [first]
        assert app.call("get_snapshot", tool=tool)["jobs"] == [first]
    finally:
        assert app.quit() == 0
    assert sorted(os.listdir(work)) == sorted([*sources, *expected])
    assert {name: os.stat(os.path.join(work, name)).st_ino for name in expected} == placed


def test_a_journal_whose_queue_file_does_not_read_is_kept_aside(home):
    data = data_dir(home)
    os.makedirs(data)
    path = os.path.join(data, "compress-queue.json")
    with open(path, "w") as f:
        f.write(queue("running", [job(1, "archived")], 2))
    line = json.dumps(job(1, "done", message="Saved 40%")) + "\n"
    with open(os.path.join(data, "compress-queue.journal"), "w") as f:
        f.write(line)

    app = Headless(app_env(home))
    try:
        assert app.call("get_snapshot", tool="compress")["jobs"] == []
    finally:
        assert app.quit() == 0
    with open(os.path.join(data, "compress-queue.journal.unreadable")) as f:
        assert f.read() == line
    assert os.stat(os.path.join(data, "compress-queue.journal.unreadable")).st_mode & 0o777 == 0o600
    assert not os.path.exists(os.path.join(data, "compress-queue.journal"))
