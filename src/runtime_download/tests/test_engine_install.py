"""The OCR-engine install through keslo-headless, against loopback servers: the start-up install
with a fixture engine (a stub python3 in front of Debian's Python, the real worker), then every way
a download or an import can fail, each with its exact text and nothing else changed."""

import json
import os
import resource
import shutil
import sys
import tempfile
import threading
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "lib", "tests"))
import e2e_pdfs as pdfs  # noqa: E402
import engine_fixture as fixture  # noqa: E402
from headless_driver import RUNTIME, TOOLS, Headless, Home, home_fixture, data_dir  # noqa: E402
from loopback_server import LoopbackServer, TestCa  # noqa: E402

ID = fixture.ENGINE_ID
URL_PATH = f"/runtime/linux-x86_64/{ID}.tar.zst"
PROGRESS, CHANGED = "app://runtime-progress", "app://runtime-changed"
DAMAGED = "The download is damaged. Try again."

for proxy in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
    os.environ.pop(proxy, None)


@pytest.fixture(scope="module")
def engine():
    work = tempfile.mkdtemp(prefix="keslo-engine-")
    path = os.path.join(work, f"{ID}.tar.zst")
    size, sha = fixture.make_engine(path, pad_files=2)
    yield {"path": path, "size": size, "sha": sha, "bytes": open(path, "rb").read(), "work": work}
    shutil.rmtree(work, ignore_errors=True)


home = home_fixture("keslo-engine-home-")


@pytest.fixture
def server():
    s = LoopbackServer()
    yield s
    s.close()


def events(app, name):
    return [e for e in app.drain_events() if e["event"] == name]


def runtime_folder(home):
    return os.path.join(data_dir(home.path), "runtime")


def until(app, name, timeout=60):
    """Every event from now up to and including the first named `name`."""
    got = []
    deadline = time.monotonic() + timeout
    while not got or got[-1]["event"] != name:
        ev = app.wait_event(lambda e: True, deadline - time.monotonic())
        assert ev is not None, f"no {name} in {timeout} s"
        got.append(ev)
    return got


def check_progress(progress, total):
    """The progress rule: more than a two-hundredth of the total since the last event, or the total."""
    last = 0
    for p in progress:
        assert p == {"downloaded": p["downloaded"], "total": total}
        assert p["downloaded"] == total or p["downloaded"] - last > total // 200, (p, last)
        last = p["downloaded"]
    return last


def test_startup_installs_the_engine_unasked_and_switches_every_tool(engine, home, server, tmp_path):
    rt = runtime_folder(home)
    os.makedirs(os.path.join(rt, "fedcba9876543210", "python", "bin"))
    open(os.path.join(rt, "fedcba9876543210", "python", "bin", "python3"), "w").close()
    open(os.path.join(rt, "stray.txt"), "w").close()
    gate = server.serve_paused(URL_PATH, engine["bytes"], len(engine["bytes"]) // 2)
    env = home.env(VRM_TEST_RUNTIME_MANIFEST=fixture.manifest(server.url(URL_PATH), engine["size"], engine["sha"]))
    app = Headless(env)
    try:
        assert gate.reached.wait(60)
        status = app.call("runtime_setup_status")
        assert status == {"needed": True, "downloading": True, "sizeBytes": engine["size"],
                          "url": server.url(URL_PATH), "error": None}
        waiting = (f"The OCR engine ({engine['size'] // 1_000_000} MB) is downloading. "
                   "It's needed once, after installing or updating.")
        for tool in TOOLS:
            assert app.attempt("start", tool=tool) == "!" + waiting
        gate.open()
        seen = [e for e in until(app, CHANGED) if e["event"] in (PROGRESS, CHANGED)]
        # Progress by the rule up to the total, then one "changed", and nothing after it.
        assert check_progress([e["payload"] for e in seen[:-1] if e["event"] == PROGRESS], engine["size"]) == \
            engine["size"]
        assert [e["event"] for e in seen].count(CHANGED) == 1 and seen[-1]["payload"] is None
        time.sleep(0.3)
        assert not [e for e in app.drain_events() if e["event"] in (PROGRESS, CHANGED)]

        request = [r for r in server.requests if r["path"] == URL_PATH]
        assert len(request) == 1 and request[0]["headers"]["User-Agent"] == "KesloRIRUdeve/0.3.2"
        assert sorted(os.listdir(rt)) == [ID]
        assert app.call("runtime_setup_status") == {"needed": False, "downloading": False,
                                                    "sizeBytes": engine["size"], "url": server.url(URL_PATH),
                                                    "error": None}
        info = app.call("runtime_info")
        assert info["ok"] is True, info
        assert info["root"] == os.path.realpath(os.path.join(rt, ID))
        for tool in TOOLS:
            assert app.call("start", tool=tool) is None
            app.call("stop", tool=tool)
        # The real worker runs in the new engine.
        pdf = tmp_path / "text.pdf"
        pdfs.text_pdf(str(pdf), pages=1, seed=3, lines=5)
        app.call("add_paths", tool="extract", paths=[str(pdf)])
        app.call("start", tool="extract")
        job = app.wait_idle("extract", 120)["extract"]["jobs"][0]
        assert job["status"] == "done", job
    finally:
        assert app.quit() == 0


@pytest.fixture(scope="module")
def table_app(engine):
    """One app for the failure table, on the shipped runtime (VRM_RUNTIME_DIR): no start-up
    install, and the runtime it holds is the old one every failure must keep."""
    h = Home(prefix="keslo-engine-table-")
    s = LoopbackServer()
    env = h.env(VRM_RUNTIME_DIR=RUNTIME,
                VRM_TEST_RUNTIME_MANIFEST=fixture.manifest(s.url("/engine.tar.zst"), engine["size"], engine["sha"]))
    app = Headless(env)
    yield app, s, h
    app.quit()
    s.close()
    h.cleanup()


def flipped(data):
    b = bytearray(data)
    b[len(b) // 2] ^= 0x01
    return bytes(b)


def check_failure(app, server, home, text, changed=1):
    assert len(events(app, CHANGED)) == changed
    status = app.call("runtime_setup_status")
    assert status["error"] == text and status["downloading"] is False
    assert "127.0.0.1" not in text and str(server.port) not in text
    rt = runtime_folder(home)
    left = os.listdir(rt) if os.path.isdir(rt) else []
    assert not [n for n in left if n.endswith(".tar.zst.part")] and ID not in left, left
    assert app.call("runtime_info")["root"] == os.path.realpath(RUNTIME)


@pytest.mark.parametrize("case", ["404", "500", "long", "short", "cut", "flipped"])
def test_a_bad_download_gives_its_text_and_keeps_the_old_runtime(engine, table_app, case):
    app, server, home = table_app
    data = engine["bytes"]
    expected = {
        "404": ("status", 404, "Download failed: HTTP status 404"),
        "500": ("status", 500, "Download failed: HTTP status 500"),
        "long": ("serve", data + b"x", DAMAGED),
        "short": ("serve", data[:-1], DAMAGED),
        "cut": ("cut", data[:len(data) // 2], "Download failed: Transferred a partial file"),
        "flipped": ("serve", flipped(data), DAMAGED),
    }[case]
    kind, value, text = expected
    if kind == "status":
        server.serve_status("/engine.tar.zst", value, b"gone")
    elif kind == "serve":
        server.serve("/engine.tar.zst", value)
    else:
        server.serve_cut("/engine.tar.zst", value, len(data))
    app.drain_events()
    assert app.attempt("download_runtime") == "!" + text
    check_failure(app, server, home, text)


def test_cancel_and_a_second_attempt_while_one_runs(engine, table_app):
    app, server, home = table_app
    data = engine["bytes"]
    for case in ("cancel", "second"):
        body = data if case == "cancel" else flipped(data)
        gate = server.serve_paused("/engine.tar.zst", body, len(body) // 3)
        app.drain_events()
        answer = {}
        running = threading.Thread(target=lambda: answer.setdefault("v", app.attempt("download_runtime")))
        running.start()
        assert gate.reached.wait(60)
        if case == "cancel":
            assert app.call("cancel_runtime_download") is None
        else:
            assert app.attempt("download_runtime") == "!Already downloading"
            assert events(app, CHANGED) == []
        gate.open()
        running.join(60)
        text = "Cancelled" if case == "cancel" else DAMAGED
        assert answer["v"] == "!" + text
        check_failure(app, server, home, text)


def test_imports_check_the_file_and_never_change_it(engine, table_app, tmp_path):
    app, server, home = table_app
    wrong = tmp_path / "wrong.tar.zst"
    wrong.write_bytes(flipped(engine["bytes"]))
    os.utime(wrong, (1_600_000_000, 1_600_000_000))
    before = (wrong.read_bytes(), os.stat(wrong).st_mtime)
    for path, text in ((tmp_path / "missing.tar.zst", "No such file or directory"), (wrong, DAMAGED)):
        app.drain_events()
        assert app.attempt("import_runtime", path=str(path)) == "!" + text
        check_failure(app, server, home, text)
    assert (wrong.read_bytes(), os.stat(wrong).st_mtime) == before

    # The right file, through a link: installed and switched to, although VRM_RUNTIME_DIR is set.
    link = tmp_path / "link.tar.zst"
    os.symlink(engine["path"], link)
    original = open(engine["path"], "rb").read()
    app.drain_events()
    assert app.call("import_runtime", path=str(link)) is None
    assert len(events(app, CHANGED)) == 1
    rt = runtime_folder(home)
    assert sorted(os.listdir(rt)) == [ID]
    assert app.call("runtime_info")["root"] == os.path.realpath(os.path.join(rt, ID))
    assert open(engine["path"], "rb").read() == original
    assert app.call("runtime_setup_status")["error"] is None
    # Installed: both commands succeed at once, open nothing and send nothing.
    assert app.call("import_runtime", path=str(tmp_path / "missing.tar.zst")) is None
    assert app.call("download_runtime") is None
    time.sleep(0.3)
    assert events(app, CHANGED) == []


def test_an_untrusted_certificate_fails_the_startup_install(engine, home, tmp_path):
    ca = TestCa()
    server = LoopbackServer(tls=ca)
    try:
        server.serve(URL_PATH, engine["bytes"])
        manifest = fixture.manifest(server.url(URL_PATH), engine["size"], engine["sha"])
        log = tmp_path / "stderr.txt"
        with open(log, "w") as err:
            app = Headless(home.env(VRM_TEST_RUNTIME_MANIFEST=manifest), stderr=err)
            try:
                assert app.wait_event(lambda e: e["event"] == CHANGED, 60) is not None
                text = "Download failed: SSL peer certificate or SSH remote key was not OK"
                assert app.call("runtime_setup_status")["error"] == text
            finally:
                app.quit()
        assert f"OCR engine download: {text}\n" in log.read_text()
        assert not [r for r in server.requests if r["path"] == URL_PATH]

        # Trusted through the test CA, the same address installs.
        app = Headless(home.env(VRM_TEST_RUNTIME_MANIFEST=manifest, VRM_TEST_CA_FILE=ca.ca_file))
        try:
            assert app.wait_event(lambda e: e["event"] == CHANGED, 60) is not None
            assert app.call("runtime_setup_status")["error"] is None
            assert app.call("runtime_info")["ok"] is True
        finally:
            app.quit()
    finally:
        server.close()
        ca.cleanup()


def test_a_stall_and_a_full_disk(engine, home):
    server = LoopbackServer()
    limit = 256 * 1024
    assert engine["size"] > 2 * limit
    try:
        env = home.env(VRM_RUNTIME_DIR=RUNTIME, VRM_TEST_READ_TIMEOUT_S="1",
                       VRM_TEST_RUNTIME_MANIFEST=fixture.manifest(server.url("/e"), engine["size"], engine["sha"]))
        app = Headless(env, preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
        try:
            server.serve_paused("/e", engine["bytes"], 1000)
            app.drain_events()
            assert app.attempt("download_runtime") == "!Download failed: no data arrived for 1 second"
            check_failure(app, server, home, "Download failed: no data arrived for 1 second")
            server.serve("/e", engine["bytes"])
            assert app.attempt("download_runtime") == "!Can't save the download: File too large"
            check_failure(app, server, home, "Can't save the download: File too large")
        finally:
            app.quit()
    finally:
        server.close()
