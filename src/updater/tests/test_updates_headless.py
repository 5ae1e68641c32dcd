"""Updates end to end through keslo-headless against a loopback update server: the check and the
slot it fills, then installs into a temporary install tree copied from the test build while a
compress job runs. Keys and signatures are made at test time by the minisign CLI."""

import base64
import hashlib
import io
import json
import os
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("KESLO_SOURCE_DIR") or os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "src", "lib", "tests"))
import e2e_pdfs as pdfs  # noqa: E402
from headless_driver import BIN_DIR, HEADLESS, TOOLS, Headless, home_fixture, processes_matching  # noqa: E402
from loopback_server import LoopbackServer, TestCa  # noqa: E402

MAKE_PACKAGE = os.path.join(SOURCE_DIR, "scripts", "make-update-package")
PROGRESS = "app://update-progress"
UNREADABLE = "The update information can't be read: "
NEW = "0.3.3"

for proxy in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
    os.environ.pop(proxy, None)


# --- keys, trees and packages ---------------------------------------------------------------

@pytest.fixture(scope="module")
def keys():
    folder = tempfile.mkdtemp(prefix="keslo-keys-")
    for name in ("release", "other"):
        subprocess.run(["minisign", "-G", "-W", "-p", f"{folder}/{name}.pub", "-s", f"{folder}/{name}.key"],
                       check=True, capture_output=True, timeout=60)
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def pubkey(keys, name="release"):
    with open(f"{keys}/{name}.pub", "rb") as f:
        return base64.b64encode(f.read()).decode()


def make_tree(root):
    """An install tree from the test build: keslo-headless as its executable, resources/ as
    built (the runtime's links kept), and the marker."""
    os.makedirs(root)
    shutil.copy2(HEADLESS, os.path.join(root, "keslo-headless"))
    subprocess.run(["cp", "-a", os.path.join(BIN_DIR, "resources"), root], check=True)
    open(os.path.join(root, "resources", "install-tree"), "wb").close()
    return root


def snapshot(root):
    """Every entry under `root`, not following links: kind and mode, and a digest or link target."""
    entries = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            what = (st.st_mode,)
            if stat.S_ISLNK(st.st_mode):
                what += (os.readlink(path),)
            elif stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    what += (hashlib.sha256(f.read()).hexdigest(),)
            entries[os.path.relpath(path, root)] = what
    return entries


def leftovers(tree):
    return [p for p in (tree + ".new", tree + ".old") if os.path.lexists(p)]


def sign(keys, path, comment, key="release"):
    """The base64 of the .minisig file, as the manifest carries it."""
    subprocess.run(["minisign", "-S", "-s", f"{keys}/{key}.key", "-m", path, "-x", path + ".minisig",
                    "-t", comment], check=True, capture_output=True, timeout=60)
    with open(path + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode()


def packaged(keys, tree, version, out, key="release"):
    """scripts/make-update-package over `tree`: the package's bytes and its manifest entry."""
    subprocess.run([MAKE_PACKAGE, "--out", out, "--level", "1", "--url", "https://updates.example.invalid/p",
                    tree, version, f"{keys}/{key}.key"], check=True, capture_output=True, timeout=300)
    name = f"keslo-pdf-tools-{version}-linux-x86_64"
    with open(os.path.join(out, name + ".tar.zst"), "rb") as f:
        data = f.read()
    with open(os.path.join(out, name + ".json")) as f:
        entry = json.load(f)["linux-x86_64"]
    return data, entry["signature"]


def crafted(keys, tree, version, out, extra):
    """A package of `tree` with the tar entries `extra` (TarInfo, bytes) added, signed for `version`."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name in sorted(os.listdir(tree)):
            tar.add(os.path.join(tree, name), arcname=name)
        for info, data in extra:
            tar.addfile(info, io.BytesIO(data) if data is not None else None)
    path = os.path.join(out, f"crafted-{len(os.listdir(out))}.tar.zst")
    subprocess.run(["zstd", "-q", "-1", "-o", path], input=buffer.getvalue(), check=True, timeout=300)
    with open(path, "rb") as f:
        data = f.read()
    return data, sign(keys, path, f"keslo-pdf-tools {version} linux-x86_64")


def entry(name, data=b"", kind=tarfile.REGTYPE, target=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mode = 0o644
    info.linkname = target
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    return info, data if kind == tarfile.REGTYPE else None


def manifest(version, url, signature, notes="A newer version"):
    body = {"version": version, "notes": notes, "pub_date": "2024-05-01T00:00:00Z",
            "platforms": {"linux-x86_64": {"url": url, "signature": signature}}}
    return json.dumps(body).encode()


# --- the app ----------------------------------------------------------------------------------

home = home_fixture("keslo-update-home-")


@pytest.fixture
def server():
    s = LoopbackServer()
    yield s
    s.close()


@pytest.fixture
def work():
    folder = tempfile.mkdtemp(prefix="keslo-update-")
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def update_env(home, server, keys, **extra):
    return home.env(VRM_TEST_UPDATE_ENDPOINT=server.url("/latest.json"), VRM_TEST_UPDATE_PUBKEY=pubkey(keys),
                    NO_PROXY="127.0.0.1", **extra)


def slow_runtime(folder):
    """A runtime whose python sleeps: a compress worker that runs until it is killed."""
    python = os.path.join(folder, "python", "bin", "python3")
    os.makedirs(os.path.dirname(python))
    with open(python, "w") as f:
        f.write("#!/bin/sh\nexec sleep 600\n")
    os.chmod(python, 0o755)
    return folder


def start_slow_compress(app, folder):
    pdf = os.path.join(folder, "scan.pdf")
    pdfs.text_pdf(pdf, pages=1)
    assert app.call("add_paths", tool="compress", paths=[pdf])["added"] == 1
    app.call("start", tool="compress")
    deadline = time.monotonic() + 60
    while not app.call("is_busy"):
        assert time.monotonic() < deadline, "the worker never started"
        time.sleep(0.02)
    return pdf


def stored_jobs(home, tool="compress"):
    with open(home.queue_file(tool)) as f:
        return json.load(f)["jobs"]


def progress_events(app):
    return [e["payload"] for e in app.drain_events() if e["event"] == PROGRESS]


def end_relaunched(tree_path):
    for pid, _ in processes_matching(tree_path):
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass


# --- the check --------------------------------------------------------------------------------

def test_check_reads_the_manifest_and_keeps_the_slot(home, server, keys):
    sig = "c2ln"
    package = server.url("/p.tar.zst")
    info = lambda v, notes="A newer version": {"version": v, "currentVersion": "0.3.2", "notes": notes}  # noqa: E731
    cases = [
        ("newer", manifest("0.3.3", package, sig), info("0.3.3")),
        ("equal", manifest("0.3.2", package, sig), None),
        ("older", manifest("0.3.1", package, sig), None),
        ("numerically newer", manifest("0.3.10", package, sig), info("0.3.10")),
        ("a pre-release of a newer version", manifest("0.3.3-rc.1", package, sig), info("0.3.3-rc.1")),
        ("a pre-release of this version", manifest("0.3.2-rc.1", package, sig), None),
        ("an older version with no usable entry", json.dumps({"version": "0.1.0", "platforms": {}}).encode(), None),
        ("unparsable version", manifest("0.4", package, sig),
         "!" + UNREADABLE + "the version \"0.4\" isn't a semantic version"),
        ("bad JSON", b'{"version": "0.3.3",', None),
        ("no entry for this system", json.dumps({"version": "0.3.3", "platforms": {
            "darwin-aarch64": {"url": package, "signature": sig}}}).encode(),
         "!There's no update package for this system"),
        ("a package address that isn't https", manifest("0.3.3", "ftp://127.0.0.1/p", sig),
         "!" + UNREADABLE + "the package's address isn't https"),
        ("notes of white space only", manifest("0.3.3", package, sig, notes=" \n\t\u3000"), info("0.3.3", None)),
        ("notes kept as they are", manifest("0.3.3", package, sig, notes="\n  Faster OCR. \n"),
         info("0.3.3", "\n  Faster OCR. \n")),
        ("no notes", json.dumps({"version": "0.3.3", "platforms": {
            "linux-x86_64": {"url": package, "signature": sig}}}).encode(), info("0.3.3", None)),
        ("more than 1 MiB", b" " * (1 << 20) + manifest("0.3.3", package, sig),
         "!" + UNREADABLE + "it's larger than 1 MiB"),
    ]
    app = Headless(update_env(home, server, keys))
    try:
        for name, body, expected in cases:
            server.serve("/latest.json", body)
            got = app.attempt("check_update")
            if name == "bad JSON":
                assert isinstance(got, str) and got.startswith("!" + UNREADABLE), (name, got)
            else:
                assert got == expected, name
        assert [r["headers"].get("User-Agent") for r in server.requests][-1] == "keslo-pdf-tools/0.3.2"

        # A check that finds an update fills the slot; a failed one leaves it; an empty one clears it.
        server.serve("/latest.json", manifest(NEW, server.url("/missing.tar.zst"), sig))
        assert app.attempt("check_update")["version"] == NEW
        server.serve_status("/latest.json", 500)
        assert app.attempt("check_update") == "!Couldn't check for updates: HTTP status 500"
        assert app.attempt("install_update", timeout=300) == "!Download failed: HTTP status 404"
        server.serve("/latest.json", manifest("0.3.2", package, sig))
        assert app.attempt("check_update") is None
        assert app.attempt("install_update", timeout=300) == "!No update available. Check for updates first."
        assert not [e for e in app.drain_events() if e["event"] == PROGRESS]
    finally:
        assert app.quit() == 0


def test_check_needs_an_endpoint_and_a_key_and_speaks_https(home, keys, work):
    # Without the test variables a test build has neither, as a release has no endpoint: nothing
    # is contacted.
    app = Headless(home.env(VRM_TEST_UPDATE_PUBKEY=pubkey(keys)))
    try:
        assert app.attempt("check_update") == "!Updates aren't set up in this version of the app"
        assert app.attempt("install_update", timeout=300) == "!No update available. Check for updates first."
    finally:
        app.quit()
    app = Headless(home.env(VRM_TEST_UPDATE_ENDPOINT="http://127.0.0.1:9/latest.json",
                            VRM_TEST_UPDATE_PUBKEY=base64.b64encode(b"not a key file").decode()))
    try:
        assert app.attempt("check_update") == "!Updates aren't set up in this version of the app"
    finally:
        app.quit()

    ca = TestCa()
    tls = LoopbackServer(tls=ca)
    try:
        tls.serve("/latest.json", manifest(NEW, tls.url("/p.tar.zst"), "c2ln"))
        env = home.env(VRM_TEST_UPDATE_ENDPOINT=tls.url("/latest.json"), VRM_TEST_UPDATE_PUBKEY=pubkey(keys),
                       NO_PROXY="127.0.0.1")
        app = Headless(dict(env, VRM_TEST_CA_FILE=ca.ca_file))
        try:
            assert app.attempt("check_update")["version"] == NEW
        finally:
            app.quit()
        # The same server is not trusted without its CA.
        app = Headless(env)
        try:
            got = app.attempt("check_update")
            assert got.startswith("!Couldn't check for updates: "), got
        finally:
            app.quit()
    finally:
        tls.close()
        ca.cleanup()


# --- the install ------------------------------------------------------------------------------

def test_failed_downloads_and_installs_keep_the_tree_and_the_queue(home, server, keys, work):
    tree = make_tree(os.path.join(work, "app"))
    before = snapshot(tree)
    outside = os.path.join(work, "outside")
    os.makedirs(outside)
    new_tree = make_tree(os.path.join(work, "new", "app"))
    packages = os.path.join(work, "packages")
    os.makedirs(packages)
    good, good_sig = packaged(keys, new_tree, NEW, packages)
    _, other_sig = packaged(keys, new_tree, NEW, os.path.join(work, "other"), key="other")
    _, later_sig = packaged(keys, new_tree, "0.3.4", os.path.join(work, "later"))
    minisig = base64.b64decode(good_sig).decode().splitlines(keepends=True)
    edited_comment = base64.b64encode("".join(
        minisig[:2] + ["trusted comment: keslo-pdf-tools 0.3.3 linux-x86_64 \n"] + minisig[3:]).encode()).decode()
    flipped = bytearray(good)
    flipped[len(flipped) // 2] ^= 1
    truncated = good[: len(good) // 2]
    truncated_path = os.path.join(work, "truncated.tar.zst")
    with open(truncated_path, "wb") as f:
        f.write(truncated)
    truncated_sig = sign(keys, truncated_path, f"keslo-pdf-tools {NEW} linux-x86_64")
    link_escape = crafted(keys, new_tree, NEW, packages,
                          [entry("escape", kind=tarfile.SYMTYPE, target=outside), entry("escape/owned", b"x")])
    hard_escape = crafted(keys, new_tree, NEW, packages,
                          [entry("hard", kind=tarfile.LNKTYPE, target="../../outside/hard-target")])

    env = update_env(home, server, keys, VRM_RUNTIME_DIR=slow_runtime(os.path.join(work, "slow-runtime")))
    app = Headless(env, program=os.path.join(tree, "keslo-headless"))
    try:
        start_slow_compress(app, work)

        # A failing status is a download error: the engines are left alone.
        server.serve("/latest.json", manifest(NEW, server.url("/gone.tar.zst"), good_sig))
        assert app.attempt("check_update")["version"] == NEW
        assert app.attempt("install_update", timeout=300) == "!Download failed: HTTP status 404"
        assert app.call("is_busy") is True
        assert [j["status"] for j in app.call("get_snapshot", tool="compress")["jobs"]] == ["running"]

        cases = [
            # name, package bytes, signature, sized response, expected text
            ("a flipped package byte, no Content-Length", bytes(flipped), good_sig, False,
             "the signature doesn't match the package"),
            ("another key, with a Content-Length", good, other_sig, True, "the package was signed with another key"),
            ("an edited trusted comment", good, edited_comment, True, "the signed comment doesn't match its signature"),
            ("a signature that isn't base64", good, "not base64!", True, "the signature can't be read"),
            ("signed for another version", good, later_sig, True, "the package is for another version or system"),
            ("a truncated signed package", truncated, truncated_sig, True, None),
            ("a link out of the tree", *link_escape, True, None),
            ("a hard link out of the tree", *hard_escape, True, None),
        ]
        for n, (name, data, signature, sized, reason) in enumerate(cases):
            path = f"/case{n}.tar.zst"
            (server.serve if sized else server.serve_unsized)(path, data)
            server.serve("/latest.json", manifest(NEW, server.url(path), signature))
            assert app.attempt("check_update")["version"] == NEW, name
            app.drain_events()
            for tool in TOOLS:
                if os.path.exists(home.queue_file(tool)):
                    os.remove(home.queue_file(tool))
            got = app.attempt("install_update", timeout=300)
            assert got.startswith("!Install failed: "), (name, got)
            if reason:
                assert got == "!Install failed: " + reason, name
            else:  # the extractor's own reason, without the OCR engine's wording
                assert len(got) > len("!Install failed: ") and "OCR engine" not in got, (name, got)

            events = progress_events(app)
            counts = [e["downloaded"] for e in events]
            assert counts == sorted(set(counts)) and counts[-1] == len(data), name
            assert all(e["total"] == (len(data) if sized else None) for e in events), name

            # The engines were shut down before the install, every queue written, and they stay
            # shut down; the driver still answers.
            assert app.call("is_busy") is False, name
            assert all(os.path.exists(home.queue_file(tool)) for tool in TOOLS), name
            jobs = stored_jobs(home)
            assert [(j["status"], j["attempts"]) for j in jobs] == [("queued", 0)], name
            assert snapshot(tree) == before, name
            assert leftovers(tree) == [], name
            assert os.listdir(outside) == [], name
        assert app.call("get_snapshot", tool="compress")["jobs"][0]["status"] == "queued"
    finally:
        assert app.quit() == 0


def test_a_good_package_replaces_the_tree_and_the_new_app_answers_on_the_same_pipes(home, server, keys, work):
    tree = make_tree(os.path.join(work, "app"))
    new_tree = make_tree(os.path.join(work, "new", "app"))
    with open(os.path.join(new_tree, "only-in-the-package.txt"), "w") as f:
        f.write(NEW)
    data, signature = packaged(keys, new_tree, NEW, os.path.join(work, "packages"))
    server.serve("/p.tar.zst", data)
    server.serve("/latest.json", manifest(NEW, server.url("/p.tar.zst"), signature))

    env = update_env(home, server, keys, VRM_RUNTIME_DIR=slow_runtime(os.path.join(work, "slow-runtime")))
    app = Headless(env, program=os.path.join(tree, "keslo-headless"), args=["--relaunch"])
    try:
        start_slow_compress(app, work)
        assert app.attempt("check_update")["version"] == NEW
        app._send({"id": 999, "cmd": "install_update", "args": {}})
        assert app.restarted.wait(300), "no relaunch"
        assert app.proc.wait(timeout=60) == 0
        # Only once the old process has gone is anything sent: it might otherwise take the line.
        assert app.ready.wait(120), "the relaunched app never became ready"
        assert app.call("get_snapshot", tool="compress")["jobs"][0]["status"] == "queued"
        (pid, _), = [p for p in processes_matching(os.path.join(tree, "keslo-headless"))]
        assert os.readlink(f"/proc/{pid}/exe") == os.path.join(tree, "keslo-headless")
        assert 999 not in app._answers
    finally:
        app.quit()
        end_relaunched(tree)
    events = progress_events(app)
    assert events[-1] == {"downloaded": len(data), "total": len(data)}
    assert {r["path"]: r["headers"].get("User-Agent") for r in server.requests} == {
        "/latest.json": "keslo-pdf-tools/0.3.2", "/p.tar.zst": "keslo-pdf-tools/0.3.2"}
    with open(os.path.join(tree, "only-in-the-package.txt")) as f:
        assert f.read() == NEW
    assert leftovers(tree) == []
    assert [(j["status"], j["attempts"]) for j in stored_jobs(home)] == [("queued", 0)]


def test_package_entries_stay_inside_the_tree(home, server, keys, work):
    tree = make_tree(os.path.join(work, "app"))
    new_tree = make_tree(os.path.join(work, "new", "app"))
    packages = os.path.join(work, "packages")
    os.makedirs(packages)
    data, signature = crafted(keys, new_tree, NEW, packages,
                              [entry("../escaped.txt", b"out"), entry("/abs.txt", b"in")])
    server.serve("/p.tar.zst", data)
    server.serve("/latest.json", manifest(NEW, server.url("/p.tar.zst"), signature))

    app = Headless(update_env(home, server, keys), program=os.path.join(tree, "keslo-headless"))
    try:
        assert app.attempt("check_update")["version"] == NEW
        app._send({"id": 999, "cmd": "install_update", "args": {}})
        assert app.restarted.wait(300), "no relaunch"
        # Without --relaunch the stdio shell only says it would relaunch, and ends.
        assert app.wait_end(timeout=60) is None and app.proc.returncode == 0
    finally:
        if app.proc.poll() is None:
            app.kill()
    with open(os.path.join(tree, "abs.txt")) as f:
        assert f.read() == "in"
    for folder, _, files in os.walk(work):
        assert "escaped.txt" not in files, folder
    assert leftovers(tree) == []


def test_a_tree_without_the_marker_is_never_replaced(home, server, keys, work):
    # The build tree itself: scripts/run starts it, and it has no marker.
    build_tree = os.path.dirname(HEADLESS)
    before = {name: os.lstat(os.path.join(build_tree, name)).st_ino for name in os.listdir(build_tree)}
    new_tree = make_tree(os.path.join(work, "new", "app"))
    data, signature = packaged(keys, new_tree, NEW, os.path.join(work, "packages"))
    server.serve("/p.tar.zst", data)
    server.serve("/latest.json", manifest(NEW, server.url("/p.tar.zst"), signature))
    app = Headless(update_env(home, server, keys))
    try:
        assert app.attempt("check_update")["version"] == NEW
        assert app.attempt("install_update", timeout=300) == \
            "!Install failed: this copy of the app wasn't installed, so it can't replace itself"
    finally:
        assert app.quit() == 0
    assert {name: os.lstat(os.path.join(build_tree, name)).st_ino for name in os.listdir(build_tree)} == before
    assert leftovers(build_tree) == []


def test_cmake_install_makes_a_tree_the_updater_accepts(work):
    build_dir = os.path.dirname(BIN_DIR)
    prefix = os.path.join(work, "installed")
    subprocess.run(["cmake", "--install", build_dir, "--prefix", prefix], check=True, capture_output=True,
                   timeout=300)
    assert os.path.getsize(os.path.join(prefix, "resources", "install-tree")) == 0
    assert os.access(os.path.join(prefix, "keslo-pdf-tools"), os.X_OK)
    assert os.path.isfile(os.path.join(prefix, "resources", "worker", "vrm_worker.py"))
    python = os.path.join(prefix, "resources", "runtime", "python", "bin", "python3")
    assert os.path.islink(python) and os.readlink(python) == \
        os.readlink(os.path.join(BIN_DIR, "resources", "runtime", "python", "bin", "python3"))
    assert not os.path.exists(os.path.join(prefix, "keslo-headless"))
    assert not os.path.exists(os.path.join(BIN_DIR, "resources", "install-tree"))
