"""Usage data through keslo-headless with real workers, the endpoint pointed at a recorder on
127.0.0.1: what is posted for the start and for each job that ends, what is never posted, the
consent file's bytes, and the bounded wait at quit."""

import contextlib
import json
import os
import sys
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "lib", "tests"))
import e2e_pdfs as pdfs  # noqa: E402
from headless_driver import CommandError, Headless, home_fixture, data_dir  # noqa: E402
from loopback_server import LoopbackServer  # noqa: E402

RUN_TIMEOUT = 600
EVENTS = "/v1/events"
APP = {"version": "0.3.2", "os": "linux", "arch": "x86_64"}

for proxy in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
    os.environ.pop(proxy, None)


home = home_fixture("keslo-usage-")


@pytest.fixture
def server():
    s = LoopbackServer()
    s.record_posts(EVENTS)
    yield s
    s.close()


def posts(server):
    with server.lock:
        return [r for r in server.requests if r["method"] == "POST" and r["path"] == EVENTS]


def wait_for_posts(server, n, timeout=30):
    deadline = time.monotonic() + timeout
    while len(posts(server)) < n:
        assert time.monotonic() < deadline, f"{len(posts(server))} of {n} posts in {timeout} s"
        time.sleep(0.02)
    return posts(server)


def consent_file(home):
    return os.path.join(data_dir(home.path), "analytics.json")


def store_consent(home, text):
    os.makedirs(data_dir(home.path), exist_ok=True)
    with open(consent_file(home), "w") as f:
        f.write(text)


@contextlib.contextmanager
def running(home, server=None, quit=True, **env):
    """The app for the block, sending usage data to `server`; it quits at the end (when `quit`),
    and is killed if the block fails before it ended."""
    if server is not None:
        env["VRM_TEST_ANALYTICS_ENDPOINT"] = server.url(EVENTS)
    app = Headless(home.env(**env))
    try:
        yield app
    except BaseException:
        app.kill()
        raise
    if quit:
        assert app.quit() == 0


def events_of(requests):
    return [event for r in requests for event in json.loads(r["body"])["events"]]


def expected_run(tool, job, redaction):
    """The "tool_run" props a job in a snapshot must give, bucketed here on their own terms."""
    def bucket(value, bounds, names):
        return next((n for b, n in zip(bounds, names) if value <= b), names[-1])
    outcome = {"done": "ok", "skipped": "skipped", "failed": "error", "cancelled": "cancelled"}[job["status"]]
    props = {"tool": tool, "outcome": outcome, "redaction": "on" if redaction else "off",
             "files": bucket(len(job["inputs"]), (1, 5, 20), ("1", "2-5", "6-20", "21+"))}
    if job["pages"] is not None:
        props["pages"] = bucket(job["pages"], (10, 100, 1000), ("1-10", "11-100", "101-1000", "1001+"))
    props["duration"] = bucket(job["activeMs"], (9999, 59999, 599999), ("<10s", "10s-1m", "1m-10m", "10m+"))
    return props


def scan(path, pages, seed):
    pdfs.scanned_pdf(path, pages=pages, seed=seed, lines=6)
    return path


def run_and_wait(app, tool, paths, settings=None):
    if settings:
        app.call("set_settings", tool=tool, settings=settings)
    assert app.call("add_paths", tool=tool, paths=paths)["added"] > 0
    app.call("start", tool=tool)
    return app.wait_idle(tool, RUN_TIMEOUT)[tool]["jobs"]


def test_stored_consent_posts_the_start_at_once_and_each_finished_job_once(home, server):
    store_consent(home, '{"enabled":true,"asked":true}\n')
    d = home.path
    os.makedirs(os.path.join(d, "m"))
    files = {
        "compress": [pdfs.text_pdf(os.path.join(d, "c.pdf"), pages=1, seed=1)],
        "split": [pdfs.text_pdf(os.path.join(d, "s.pdf"), pages=12, lines=3, seed=2)],
        "merge": [pdfs.text_pdf(os.path.join(d, "m", f"{n}.pdf"), pages=1, lines=2, seed=n) for n in range(3)],
        "extract": [pdfs.text_pdf(os.path.join(d, "e.pdf"), pages=2, seed=4)],
        "ocr": [scan(os.path.join(d, "o.pdf"), pages=1, seed=5)],
    }
    with running(home, server) as app:
        first = wait_for_posts(server, 1)[0]
        assert first["headers"]["Content-Type"] == "application/json"
        assert first["headers"]["User-Agent"] == "keslo-pdf-tools"
        assert first["body"] == json.dumps({"v": 1, "app": APP, "events": [{"name": "app_started", "props": {}}]},
                                        separators=(",", ":")).encode()

        finished = {}
        for tool, paths in files.items():
            jobs = run_and_wait(app, tool, paths)
            assert [j["status"] for j in jobs] == ["done"], jobs
            finished[tool] = (jobs[0], False)

        # With redaction on: a file redacted, and one whose input is gone by the time it starts,
        # which fails before any worker (the flag is read from the settings when a job ends).
        redacted = {"extract": pdfs.text_pdf(os.path.join(d, "e2.pdf"), pages=1, seed=6),
                    "ocr": scan(os.path.join(d, "o2.pdf"), pages=1, seed=7)}
        for tool in ("extract", "ocr"):
            gone = pdfs.text_pdf(os.path.join(d, f"gone-{tool}.pdf"), pages=1, seed=9)
            app.call("set_settings", tool=tool, settings={"redact": {"enabled": True}})
            assert app.call("add_paths", tool=tool, paths=[redacted[tool], gone])["added"] == 2
            os.remove(gone)
            app.call("start", tool=tool)
            jobs = {j["input"]: j for j in app.wait_idle(tool, RUN_TIMEOUT)[tool]["jobs"]}
            assert jobs[redacted[tool]]["status"] == "done", jobs[redacted[tool]]
            assert (jobs[gone]["status"], jobs[gone]["errorKind"]) == ("failed", "missing_input"), jobs[gone]
            finished[tool + "-redacted"] = (jobs[redacted[tool]], True)
            finished[tool + "-gone"] = (jobs[gone], True)

    later = events_of(posts(server)[1:])
    runs = [e for e in later if e["name"] == "tool_run"]
    expected = [{"name": "tool_run", "props": expected_run(key.split("-")[0], job, redaction)}
                for key, (job, redaction) in finished.items()]
    assert sorted(map(json.dumps, runs)) == sorted(map(json.dumps, expected))
    assert [e for e in later if e["name"] == "file_failed"] == [
        {"name": "file_failed", "props": {"tool": "extract", "kind": "missing_input"}},
        {"name": "file_failed", "props": {"tool": "ocr", "kind": "missing_input"}},
    ]
    # Each failure follows its own run.
    for i, event in enumerate(later):
        if event["name"] == "file_failed":
            assert later[i - 1]["name"] == "tool_run", later
            assert later[i - 1]["props"]["tool"] == event["props"]["tool"]
            assert later[i - 1]["props"]["outcome"] == "error"
    assert all(e["name"] != "app_started" for e in later)
    assert expected_run("merge", finished["merge"][0], False)["files"] == "2-5"


def wait_status(app, tool, statuses):
    """The tool's first job once its status is one of `statuses`."""
    deadline = time.monotonic() + RUN_TIMEOUT
    while True:
        job = app.call("get_snapshot", tool=tool)["jobs"][0]
        if job["status"] in statuses:
            return job
        assert time.monotonic() < deadline, job
        time.sleep(0.05)


def test_a_stopped_job_posts_once_and_a_cancelled_queued_job_nothing(home, server):
    store_consent(home, "[true,true]")
    scanned = scan(os.path.join(home.path, "scan.pdf"), pages=2, seed=3)
    waiting = pdfs.text_pdf(os.path.join(home.path, "waiting.pdf"), pages=1, seed=4)
    with running(home, server) as app:
        wait_for_posts(server, 1)
        assert app.call("add_paths", tool="compress", paths=[waiting])["added"] == 1
        queued = app.call("get_snapshot", tool="compress")["jobs"][0]["id"]
        app.call("cancel_jobs", tool="compress", ids=[queued])

        assert app.call("add_paths", tool="ocr", paths=[scanned])["added"] == 1
        app.call("start", tool="ocr")
        wait_status(app, "ocr", ("running",))
        app.call("stop", tool="ocr")
        # The worker is killed and the job put back, with nothing recorded for it.
        assert wait_status(app, "ocr", ("queued", "done", "failed"))["status"] == "queued"
        app.call("start", tool="ocr")
        job = app.wait_idle("ocr", RUN_TIMEOUT)["ocr"]["jobs"][0]
        assert job["status"] == "done", job
    assert events_of(posts(server)[1:]) == [{"name": "tool_run", "props": expected_run("ocr", job, False)}]


def test_without_an_answer_nothing_is_posted_and_the_answer_is_stored_exactly(home, server):
    source = pdfs.text_pdf(os.path.join(home.path, "a.pdf"), pages=1, seed=1)
    with running(home, server) as app:
        assert app.call("analytics_status") == {"available": True, "enabled": False, "asked": False}
        assert run_and_wait(app, "compress", [source])[0]["status"] in ("done", "skipped")
        assert app.call("set_analytics", enabled=False) == {"available": True, "enabled": False, "asked": True}
        with open(consent_file(home), "rb") as f:
            assert f.read() == b'{"enabled":false,"asked":true}'
        assert os.stat(consent_file(home)).st_mode & 0o777 == 0o600
    assert posts(server) == []

    with running(home, server) as app:
        assert app.call("analytics_status") == {"available": True, "enabled": False, "asked": True}
        assert app.call("set_analytics", enabled=True) == {"available": True, "enabled": True, "asked": True}
        with open(consent_file(home), "rb") as f:
            assert f.read() == b'{"enabled":true,"asked":true}'


def test_a_consent_file_that_cannot_be_written_keeps_the_answer_until_quit(home, server):
    # A folder where the file belongs: the write fails even for root.
    os.makedirs(consent_file(home))
    with running(home, server) as app:
        assert app.call("analytics_status") == {"available": True, "enabled": False, "asked": False}
        with pytest.raises(CommandError, match="^set_analytics: Can't save the setting: Is a directory$"):
            app.call("set_analytics", enabled=True)
        assert app.call("analytics_status") == {"available": True, "enabled": True, "asked": True}


def test_without_an_endpoint_usage_data_is_unavailable_and_the_answer_still_stored(home):
    store_consent(home, '{"enabled":true,"asked":true}')
    with running(home, VRM_TEST_ANALYTICS_ENDPOINT="") as app:
        assert app.call("analytics_status") == {"available": False, "enabled": False, "asked": True}
        assert app.call("set_analytics", enabled=False) == {"available": False, "enabled": False, "asked": True}
        with open(consent_file(home), "rb") as f:
            assert f.read() == b'{"enabled":false,"asked":true}'


def quit_and_time(app):
    began = time.monotonic()
    try:
        app.call("quit_app", timeout=60)
    except RuntimeError:
        pass  # the process may end before its answer is written
    assert app.wait_end(timeout=60) == 0
    return time.monotonic() - began


def test_quit_waits_at_most_two_seconds_for_a_server_that_never_answers(home, server):
    store_consent(home, '{"enabled":true,"asked":true}')
    source = pdfs.text_pdf(os.path.join(home.path, "a.pdf"), pages=1, seed=1)
    server.never_answer_posts(EVENTS)
    with running(home, server, quit=False) as app:
        # The heartbeat's first request hangs; jobs still finish and their events are queued.
        wait_for_posts(server, 1)
        assert run_and_wait(app, "compress", [source])[0]["status"] in ("done", "skipped")
        took = quit_and_time(app)
    # The exit's own request arrived, and was given up after 2 s: far inside its 20 s limit.
    assert [e["name"] for e in events_of(posts(server)[1:])] == ["tool_run"]
    assert 1.9 <= took < 2.0 + 6.0, took


def test_quit_does_not_wait_while_usage_data_is_off(home, server):
    store_consent(home, '{"enabled":true,"asked":true}')
    server.never_answer_posts(EVENTS)
    with running(home, server, quit=False) as app:
        wait_for_posts(server, 1)
        app.call("set_analytics", enabled=False)
        took = quit_and_time(app)
    # No exit request at all; and no 2 s wait, with room for a busy machine.
    assert len(posts(server)) == 1
    assert took < 1.9, took
