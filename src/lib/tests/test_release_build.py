"""A plain configure is the release build: its app has no automation switch, no test commands and
no test hooks in its page's bridge. The release build is made here, beside the test build, from
the same sources (once; later runs rebuild what changed). Driving its window needs DISPLAY and a
session bus (scripts/with-test-services)."""

import os
import shutil
import socket
import subprocess
import sys
import tempfile

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import answers_later_starts, wait_for  # noqa: E402

SOURCE = os.environ.get("KESLO_SOURCE_DIR", "")
BUILD = os.environ.get("KESLO_BUILD_DIR", "")
RELEASE = os.path.join(BUILD, "release-default")

# What only test builds may hold: the page's test hooks and the shell commands behind them, and
# the test-only commands of the core.
TEST_HOOKS = (b"answerDialogs", b"test.drop", b"test.closeWindow", b"shell_echo", b"shell_busy")


@pytest.fixture(scope="module")
def release_app():
    configure = subprocess.run(["cmake", "-S", SOURCE, "-B", RELEASE], capture_output=True, text=True)
    assert configure.returncode == 0, configure.stdout + configure.stderr
    jobs = os.environ.get("KESLO_BUILD_JOBS", "2")
    build = subprocess.run(["cmake", "--build", RELEASE, "-j", jobs, "--target", "keslo-pdf-tools"],
                           capture_output=True, text=True)
    assert build.returncode == 0, build.stdout[-4000:] + build.stderr[-4000:]
    return os.path.join(RELEASE, "bin", "keslo-pdf-tools")


def test_a_plain_configure_builds_no_tests(release_app):
    with open(os.path.join(RELEASE, "CMakeCache.txt")) as f:
        assert "KESLO_TESTS:BOOL=OFF" in f.read().splitlines()
    assert not os.path.exists(os.path.join(RELEASE, "bin", "keslo-headless"))


def test_the_release_app_holds_no_test_hook(release_app):
    with open(release_app, "rb") as f:
        release = f.read()
    with open(os.path.join(BUILD, "bin", "keslo-pdf-tools"), "rb") as f:
        tested = f.read()
    assert b"dialog.confirm" in release, "the page's bridge is in the app"
    for hook in TEST_HOOKS:
        assert hook in tested, hook  # so that its absence below means something
        assert hook not in release, hook


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2):
            return True
    except OSError:
        return False


@pytest.mark.skipif(not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"),
                    reason="needs an X display and a session bus (scripts/with-test-services)")
@pytest.mark.parametrize("build", ["test", "release"])
def test_only_a_test_build_takes_the_automation_switch(release_app, build):
    """WebKitWebDriver starts a browser with --automation and WEBKIT_INSPECTOR_SERVER and drives it
    through that server. The test build opens it; the release app, its window up, has none."""
    app = release_app if build == "release" else os.path.join(BUILD, "bin", "keslo-pdf-tools")
    home = tempfile.mkdtemp(prefix="keslo-release-")
    port = free_port()
    env = dict(os.environ, XDG_DATA_HOME=home, HOME=home, WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{port}")
    proc = subprocess.Popen([app, "--automation"], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        # Its window is up once it answers later starts on its data folder.
        wait_for(lambda: proc.poll() is None and answers_later_starts(home), what="the window")
        if build == "test":
            wait_for(lambda: accepts(port), what="the automation server")
        else:
            assert not accepts(port)
    finally:
        proc.terminate()
        proc.wait(timeout=30)
        shutil.rmtree(home, ignore_errors=True)
