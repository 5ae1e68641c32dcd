"""The page's commands through keslo-headless, over the real start-up, engines and runtime: every
command is there under its exact name, good arguments get their answer, bad ones their refusal
without changing any engine, and a quit in the middle of a batch loses nothing."""

import glob
import json
import os
import signal
import sys
import threading
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_pdfs as pdfs  # noqa: E402
from headless_driver import TOOLS, CommandError, Headless, home_fixture  # noqa: E402

COMMANDS = [
    "get_snapshot", "add_paths", "set_settings", "start", "pause", "stop", "cancel_jobs", "retry_jobs",
    "retry_failed", "remove_jobs", "prioritize_jobs", "clear_jobs", "job_log", "is_busy", "merge_reorder",
    "merge_move", "merge_set_output", "page_counts", "validate_ranges", "open_path", "reveal_path",
    "save_redaction_report", "quit_app", "restart_app", "runtime_info", "runtime_setup_status",
    "download_runtime", "import_runtime", "cancel_runtime_download", "name_model_status",
    "download_name_model", "cancel_name_model", "remove_name_model", "check_update", "install_update",
    "analytics_status", "set_analytics", "matters_list", "matter_create", "matter_forget", "restore_text",
    "restore_save",
]


home = home_fixture("keslo-commands-")


def answer(app, cmd, **args):
    try:
        return ("ok", app.call(cmd, **args))
    except CommandError as e:
        return ("err", str(e).split(": ", 1)[1])


def shell_action(app, action, **fields):
    """A shell message ({"shell": "close"} ...) and its answer."""
    done = threading.Event()
    with app._lock:
        app._next_id += 1
        n = app._next_id
        app._waiters[n] = done
    app._send(dict({"id": n, "shell": action}, **fields))
    assert done.wait(30), action
    with app._lock:
        return app._answers.pop(n)["ok"]


def children_of(pid):
    """Pids of the live processes whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] != "Z" and int(fields[1]) == pid:
            found.append(int(entry))
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def snapshots(app):
    return {tool: app.call("get_snapshot", tool=tool) for tool in TOOLS}


def test_every_command_answers_and_refusals_change_nothing(home, tmp_path):
    a, b = tmp_path / "a.pdf", tmp_path / "b.pdf"
    pdfs.text_pdf(str(a), pages=1)
    pdfs.text_pdf(str(b), pages=3)
    app = Headless(home.env())
    try:
        # Exactly the 42 names: a near miss is no command of the app.
        assert len(set(COMMANDS)) == 42
        for cmd in ("Start", "start ", "get_snapshots"):
            assert answer(app, cmd, tool="ocr") == ("err", f"Command {cmd} not found")

        assert app.call("add_paths", tool="compress", paths=[str(tmp_path)]) == \
            {"added": 2, "duplicates": 0, "ignored": 0}
        assert app.call("add_paths", tool="merge", paths=[str(a), str(b)])["added"] == 2
        before = snapshots(app)
        ids = [j["id"] for j in before["compress"]["jobs"]]

        refusals = [
            ("start", {"tool": "OCR"}, "Unknown tool: OCR"),
            ("add_paths", {"tool": "Compress", "paths": [str(a)]}, "Unknown tool: Compress"),
            ("cancel_jobs", {"tool": "compress"}, "`ids`"),
            ("cancel_jobs", {"tool": "compress", "ids": str(ids[0])}, "`ids`"),
            ("remove_jobs", {"tool": "compress", "ids": [ids[0], -1]}, "`ids`"),
            ("remove_jobs", {"tool": "compress", "ids": [ids[0] + 0.5]}, "`ids`"),
            ("clear_jobs", {"tool": "compress", "statuses": ["queued", "Queued"]}, "`statuses`"),
            ("job_log", {"tool": "compress", "id": -3}, "`id`"),
            ("set_settings", {"tool": "compress", "settings": {"parallelFiles": "many"}}, "Invalid settings: "),
            ("merge_move", {"fromGroup": 1, "toGroup": 2.5, "paths": []}, "`toGroup`"),
            ("merge_reorder", {"groupId": 999, "inputs": []}, "No such group"),
            ("page_counts", {"paths": str(a)}, "`paths`"),
            ("validate_ranges", {"ranges": ""}, "Enter at least one page range, e.g. 1-3, 4-"),
            ("download_runtime", {}, "This version of the app includes its OCR engine"),
            ("set_analytics", {"enabled": 1}, "`enabled`"),
        ]
        for cmd, args, text in refusals:
            kind, value = answer(app, cmd, **args)
            assert kind == "err", (cmd, args, value)
            assert text in value, (cmd, args, value)
            if text.startswith("`"):
                assert cmd in value, (cmd, value)
        assert snapshots(app) == before

        # Every command that only reads, and those of later features, gives an answer or one
        # sentence, never "not found".
        for cmd in COMMANDS:
            if cmd in ("quit_app", "restart_app"):
                continue
            kind, value = answer(app, cmd)
            assert not (kind == "err" and value.endswith("not found")), (cmd, value)
        assert snapshots(app) == before

        assert app.call("runtime_setup_status") == \
            {"needed": False, "downloading": False, "sizeBytes": 0, "url": None, "error": None}
        assert list(app.call("name_model_status")) == ["installed", "downloading", "sizeBytes"]
        assert app.call("validate_ranges", ranges="1-3, 5; even") == 3
        assert app.call("page_counts", paths=[str(a), str(b), str(tmp_path / "none.pdf")]) == [1, 3, None]
        info = app.call("runtime_info")
        assert info["ok"] is True and list(info)[0] == "ok"
        assert app.call("prioritize_jobs", tool="compress", ids=[ids[1]]) is None
        assert [j["id"] for j in app.call("get_snapshot", tool="compress")["jobs"]] == [ids[1], ids[0]]
        assert app.call("clear_jobs", tool="compress", statuses=["queued"]) is None
        assert app.call("get_snapshot", tool="compress")["jobs"] == []
    finally:
        assert app.quit() == 0


def image_pdfs(folder, count):
    """`count` compressible PDFs in `folder`, with their bytes as they were."""
    inputs = []
    for n in range(count):
        path = folder / f"scan{n}.pdf"
        pdfs.image_pdf(str(path), pages=3, seed=n)
        inputs.append(path)
    return inputs, {p: p.read_bytes() for p in inputs}


def start_compressing(app, folder, count):
    """Queues the folder on the compress engine, two files at a time, and waits for a worker."""
    assert app.call("add_paths", tool="compress", paths=[str(folder)])["added"] == count
    app.call("set_settings", tool="compress", settings={"parallelFiles": 2})
    app.call("start", tool="compress")
    deadline = time.monotonic() + 60
    while not app.call("is_busy"):
        assert time.monotonic() < deadline, "no worker ever started"
        time.sleep(0.01)


def test_quit_mid_batch_requeues_the_work_and_the_next_start_resumes_it(home, tmp_path):
    inputs, originals = image_pdfs(tmp_path, 6)

    app = Headless(home.env())
    try:
        start_compressing(app, tmp_path, 6)
        app.call("pause", tool="compress")
        assert app.call("is_busy") is True  # stopped workers still count

        assert shell_action(app, "close") == {"held": True}
        assert app.wait_event(lambda ev: ev["event"] == "app://confirm-quit", 10)["payload"] is None
        assert shell_action(app, "exit_request") == {"held": True}
        workers = children_of(app.pid)
        assert workers

        assert answer(app, "quit_app") in (("ok", None), ("err", "keslo-headless ended without answering"))
        assert app.wait_end(timeout=30) == 0
    finally:
        if app.proc.poll() is None:
            app.kill()

    deadline = time.monotonic() + 60
    while any(alive(pid) for pid in workers):
        assert time.monotonic() < deadline, "a worker outlived the app"
        time.sleep(0.05)
    assert not glob.glob(str(tmp_path / "**" / "*.vrm-partial*"), recursive=True)

    app = Headless(home.env())
    try:
        snap = app.call("get_snapshot", tool="compress")
        assert snap["state"] == "paused"
        assert len(snap["jobs"]) == 6
        interrupted = [j for j in snap["jobs"] if j["status"] == "queued"]
        assert interrupted and all(j["attempts"] == 0 for j in interrupted)
        assert all(j["status"] in ("queued", "done") for j in snap["jobs"])

        app.call("start", tool="compress")
        done = app.wait_idle("compress", 600)["compress"]["jobs"]
        assert [j["status"] for j in done] == ["done"] * 6
        assert all(j["attempts"] == 1 for j in done)
    finally:
        assert app.quit() == 0
    assert {p: p.read_bytes() for p in inputs} == originals


@pytest.mark.parametrize("sig", ["SIGTERM", "SIGINT", "SIGHUP"])
def test_a_termination_signal_while_busy_is_not_held_and_keeps_every_job(home, tmp_path, sig):
    inputs, originals = image_pdfs(tmp_path, 4)

    app = Headless(home.env())
    try:
        start_compressing(app, tmp_path, 4)
        workers = children_of(app.pid)
        os.kill(app.pid, getattr(signal, sig))
        assert app.wait_end(timeout=30) == 0
    finally:
        if app.proc.poll() is None:
            app.kill()

    deadline = time.monotonic() + 60
    while any(alive(pid) for pid in workers):
        assert time.monotonic() < deadline, "a worker outlived the app"
        time.sleep(0.05)
    with open(home.queue_file("compress")) as f:
        stored = json.load(f)
    assert sorted(j["input"] for j in stored["jobs"]) == sorted(str(p) for p in inputs)
    assert stored["in_flight"] == []
    assert all(j["status"] in ("queued", "done") for j in stored["jobs"])
    assert not glob.glob(str(tmp_path / "**" / "*.vrm-partial*"), recursive=True)
    assert {p: p.read_bytes() for p in inputs} == originals
