"""The real window under Xvfb, driven through WebKitWebDriver: one small W3C WebDriver client,
the app started on folders of the test's own, and the helpers every window test shares.
Needs DISPLAY and a session bus (scripts/with-test-services)."""

import base64
import contextlib
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

import pytest

BIN = os.environ.get("KESLO_BIN_DIR", "")
BUILD = os.environ.get("KESLO_BUILD_DIR", os.path.dirname(BIN))
APP = os.path.join(BIN, "keslo-pdf-tools")
DRIVER = "/usr/bin/WebKitWebDriver"
CSP = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:"
SCREENSHOTS = os.path.join(BUILD, "screenshots")
IDENTIFIER = "com.quernwald.rirudeve"

HAS_SERVICES = bool(os.environ.get("DISPLAY") and os.environ.get("DBUS_SESSION_BUS_ADDRESS"))

# W3C key codes of the keys the tests press.
KEYS = {"shift": "\ue008", "control": "\ue009", "delete": "\ue017", "backspace": "\ue003",
        "escape": "\ue00c", "enter": "\ue007", "tab": "\ue004"}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout=60, what="condition", interval=0.1):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what}")


class WebDriver:
    """Just enough of the W3C WebDriver protocol."""

    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def request(self, method, path, body=None, timeout=120):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise AssertionError(f"{method} {path}: {e.code} {e.read()[:500]!r}") from None

    def _s(self, path):
        return f"/session/{self.session}{path}"

    def start(self, binary, args):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
        self.session = self.request("POST", "/session", caps)["sessionId"]

    def run(self, script, *args):
        """Runs an async script; the script calls `done(value)`."""
        body = "const done = arguments[arguments.length - 1];\n" + script
        return self.request("POST", self._s("/execute/async"), {"script": body, "args": list(args)})

    def js(self, expression):
        """The value of one expression (a promise is awaited)."""
        return self.run(f"Promise.resolve({expression}).then(done, e => done({{error: String(e)}}))")

    def find(self, css):
        found = self.request("POST", self._s("/element"), {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def find_all(self, css):
        found = self.request("POST", self._s("/elements"), {"using": "css selector", "value": css})
        return [next(iter(f.values())) for f in found]

    def click(self, css):
        self.request("POST", self._s(f"/element/{self.find(css)}/click"), {})

    def send_keys(self, css, text):
        self.request("POST", self._s(f"/element/{self.find(css)}/value"), {"text": text})

    def clear(self, css):
        self.request("POST", self._s(f"/element/{self.find(css)}/clear"), {})

    def type_into(self, css, text):
        """Replaces a field's text the way a user does: select all, delete, type."""
        self.send_keys(css, KEYS["control"] + "a" + KEYS["control"] + KEYS["backspace"] + text)

    def text(self, css):
        return self.request("GET", self._s(f"/element/{self.find(css)}/text"))

    def actions(self, actions):
        """W3C input actions, then every key and button let go."""
        self.request("POST", self._s("/actions"), {"actions": actions})
        self.request("DELETE", self._s("/actions"))

    def click_with(self, css, key):
        """A real pointer click on an element while a key is held."""
        x, y = self.run("""
            const r = document.querySelector(arguments[0]).getBoundingClientRect();
            done([Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]);""", css)
        # The key goes down a tick before the pointer moves and up a tick after it is let go.
        self.actions([
            {"type": "key", "id": "keyboard", "actions": [
                {"type": "keyDown", "value": KEYS[key]}] + [{"type": "pause", "duration": 0}] * 4 + [
                {"type": "keyUp", "value": KEYS[key]}]},
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
                {"type": "pause", "duration": 0},
                {"type": "pointerMove", "origin": "viewport", "x": x, "y": y},
                {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0},
                {"type": "pause", "duration": 0}, {"type": "pause", "duration": 0}]},
        ])

    def press(self, key):
        self.actions([{"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": KEYS[key]}, {"type": "keyUp", "value": KEYS[key]}]}])

    def screenshot(self):
        return base64.b64decode(self.request("GET", self._s("/screenshot")))

    def save_screenshot(self, name, prefix="window-"):
        # Two frames, so that what the test just waited for is painted.
        self.run("requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
        os.makedirs(SCREENSHOTS, exist_ok=True)
        with open(os.path.join(SCREENSHOTS, f"{prefix}{name}.png"), "wb") as f:
            f.write(self.screenshot())

    def quit(self):
        if self.session:
            try:
                self.request("DELETE", f"/session/{self.session}", timeout=20)
            except Exception:
                pass


def _status_ok(driver):
    try:
        return driver.request("GET", "/status", timeout=2) is not None
    except Exception:
        return False


RECORDER = """#!/bin/sh
printf '%s\\n' "$1" >> "{log}"
"""


class WindowHome:
    """The folders of one test: HOME, the XDG data, config and cache folders, the Trash
    stand-in, the name-model folder, and a stand-in default application that records what it
    is asked to open (PDFs and folders)."""

    def __init__(self, root):
        self.root = root
        self.home = os.path.join(root, "home")
        self.data = os.path.join(root, "data")
        self.config = os.path.join(root, "config")
        self.cache = os.path.join(root, "cache")
        self.trash = os.path.join(root, "trash")
        self.name_model = os.path.join(root, "name-model")
        self.opened_log = os.path.join(root, "opened.log")
        for d in (self.home, self.data, self.config, self.cache, self.trash):
            os.makedirs(d, exist_ok=True)
        apps = os.path.join(self.data, "applications")
        os.makedirs(apps, exist_ok=True)
        recorder = os.path.join(root, "recorder.sh")
        with open(recorder, "w") as f:
            f.write(RECORDER.format(log=self.opened_log))
        os.chmod(recorder, 0o755)
        with open(os.path.join(apps, "keslo-recorder.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recorder\n"
                    f"Exec={recorder} %f\nMimeType=application/pdf;inode/directory;\nNoDisplay=true\n")
        with open(os.path.join(self.config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\napplication/pdf=keslo-recorder.desktop\n"
                    "inode/directory=keslo-recorder.desktop\n")

    @property
    def app_data(self):
        return os.path.join(self.data, IDENTIFIER)

    def env(self, **extra):
        env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=self.data, XDG_CONFIG_HOME=self.config,
                   XDG_CACHE_HOME=self.cache, VRM_TRASH_DIR=self.trash, VRM_NAME_MODEL_DIR=self.name_model,
                   LANG="C.UTF-8")
        env.pop("VRM_RUNTIME_DIR", None)
        env.pop("LC_ALL", None)
        env.update(extra)
        return env

    def opened(self):
        try:
            # One path a line; a path may hold U+2028, which is no line break here.
            with open(self.opened_log, encoding="utf-8") as f:
                return [line for line in f.read().split("\n") if line]
        except FileNotFoundError:
            return []


@contextlib.contextmanager
def make_home():
    root = tempfile.mkdtemp(prefix="keslo-window-")
    try:
        yield WindowHome(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)


@pytest.fixture
def home():
    """The case's own HOME and XDG folders, removed afterwards."""
    with make_home() as h:
        yield h


def console_errors(text):
    """The page's console errors in the app's output (test builds write the console there)."""
    return [line for line in text.splitlines() if line.startswith("CONSOLE") and "ERROR" in line]


def _failure_name(fallback):
    """The running test's name, for the files a failure leaves."""
    current = os.environ.get("PYTEST_CURRENT_TEST", "")
    name = current.split(" ")[0].split("::")[-1] if current else fallback
    return "".join(c if c.isalnum() or c in "-_" else "-" for c in name) or "window"


@contextlib.contextmanager
def open_window(home, env=None, check_console=True, binary=APP):
    """The app (`binary`, by default the build's) started by WebKitWebDriver on `home` (a
    WindowHome, or a data folder path for the older tests), its page loaded and ready. When the
    test fails inside, its screenshot and the app's whole output stay in the screenshots folder
    as "failed-{test}.png" and ".log"."""
    if isinstance(home, WindowHome):
        env = env or home.env()
        data_home = home.data
        log_dir = home.root
    else:
        data_home = home
        env = env or dict(os.environ, XDG_DATA_HOME=home)
        log_dir = home
    # The free port can be taken by another process before the driver binds it; the driver
    # then ends at once, and another port is tried.
    for _ in range(5):
        port = free_port()
        log = open(os.path.join(log_dir, f"driver-{port}.log"), "w+")
        driver_proc = subprocess.Popen([DRIVER, f"--port={port}"], env=env, stdout=log,
                                       stderr=subprocess.STDOUT)
        driver = WebDriver(port)
        try:
            wait_for(lambda: driver_proc.poll() is not None or _status_ok(driver), what="WebKitWebDriver")
        except AssertionError:
            driver_proc.kill()
            driver_proc.wait()
            log.close()
            raise
        if driver_proc.poll() is None:
            break
        log.close()
    failed = True
    try:
        assert driver_proc.poll() is None, "WebKitWebDriver never started"
        driver.start(binary, ["--automation"])
        wait_for(lambda: driver.run("done(document.body && document.body.dataset.ready === 'true')"),
                 what="the page's script")
        driver.log = log
        driver.data_home = data_home
        yield driver
        failed = False
    finally:
        failure = _failure_name(os.path.basename(log_dir))
        if failed:
            with contextlib.suppress(Exception):
                driver.save_screenshot("failed-" + failure, prefix="")
        driver.quit()
        driver_proc.terminate()
        driver_proc.wait(timeout=20)
        for pid in app_processes(data_home, binary):
            os.kill(pid, signal.SIGTERM)
        wait_for(lambda: not app_processes(data_home, binary), what="the app to quit")
        log.flush()
        log.seek(0)
        output = log.read()
        log.close()
        if failed:
            os.makedirs(SCREENSHOTS, exist_ok=True)
            with open(os.path.join(SCREENSHOTS, f"failed-{failure}.log"), "w") as f:
                f.write(output)
            print(output[-4000:])
    if check_console:
        errors = console_errors(output)
        assert not errors, "the page logged errors:\n" + "\n".join(errors)


def app_processes(data_home, binary=APP):
    """Pids of keslo-pdf-tools processes (of `binary`) started on this data folder."""
    found = []
    exe = os.path.realpath(binary)
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.path.realpath(f"/proc/{pid}/exe") != exe:
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if f"XDG_DATA_HOME={data_home}".encode() in env:
            found.append(int(pid))
    return found


def worker_processes(pid):
    """The app's worker processes and everything in their process groups (the tools a worker
    started), each with its state letter (R, S, T for stopped, ...)."""
    procs = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # The name in parentheses may hold blanks; the fields after it are fixed.
        state, ppid, pgrp = stat[stat.rindex(")") + 2:].split()[:3]
        procs[int(entry)] = (state, int(ppid), int(pgrp))

    def names_worker(p):
        try:
            with open(f"/proc/{p}/cmdline", "rb") as f:
                return b"vrm_worker" in f.read()
        except OSError:
            return False

    # Each worker is a child of the app that leads a process group of its own.
    groups = {p for p, (_, ppid, pgrp) in procs.items() if ppid == pid and pgrp == p and names_worker(p)}
    return {p: state for p, (state, _, pgrp) in procs.items() if pgrp in groups}


def instance_bus_name(data_home):
    """The bus name the app that holds this data folder answers later starts on."""
    text = os.path.realpath(os.path.join(data_home, IDENTIFIER))
    h = 1469598103934665603
    for byte in text.encode():
        h = ((h ^ byte) * 1099511628211) % (1 << 64)
    return f"{IDENTIFIER}.Instance.d{h:016x}"


def answers_later_starts(data_home):
    """A later start would reach the running app: it owns its bus name. The lock file comes
    before that, so a start in between would hand over to no one."""
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                          "--object-path", "/org/freedesktop/DBus", "--method",
                          "org.freedesktop.DBus.NameHasOwner", instance_bus_name(data_home)],
                         capture_output=True, text=True, timeout=30)
    return out.stdout.strip() == "(true,)"


# ---- What the page shows, read through the driver ----------------------------------------

def rows(w, tool, where=""):
    """The listed rows of a tool: id, name, status, message."""
    return w.run("""
        done(Array.from(document.querySelectorAll('#screen-%s .row%s'), r => ({
            id: Number(r.dataset.jobId), name: r.querySelector('.file-name').textContent,
            status: r.querySelector('.chip').dataset.status,
            message: (r.querySelector('.status-message') || {}).textContent || null})));""" % (tool, where))


def segment_counts(w, tool):
    return w.run("""done(Object.fromEntries(Array.from(document.querySelectorAll('#screen-%s .segment'),
        s => [s.dataset.filter, Number(s.querySelector('.segment-count').textContent.replace(/,/g, ''))])))""" % tool)


def snapshot(w, tool):
    return w.js(f"window.__KESLO__.invoke('get_snapshot', {{tool: '{tool}'}})")


def press_start(w, tool):
    """Start (or Resume) once the runtime information has enabled it."""
    wait_for(lambda: w.js(f"!document.querySelector('#screen-{tool} .primary-action').disabled"),
             what=f"Start on {tool} to be enabled")
    w.click(f"#screen-{tool} .primary-action")
