"""The real window under Xvfb, driven through WebKitWebDriver: the page comes through the app's
own scheme with its security policy, commands round-trip from the page, events reach it, the
test hooks go through the real close, drop and dialog paths, and a second start on the same
data folder hands over to the running window. Needs DISPLAY and a session bus
(scripts/with-test-services)."""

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

pytestmark = pytest.mark.skipif(
    not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"),
    reason="needs an X display and a session bus (scripts/with-test-services)")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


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

    def start(self, binary, args):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
        self.session = self.request("POST", "/session", caps)["sessionId"]

    def run(self, script, *args):
        """Runs an async script; the script calls `done(value)`."""
        body = "const done = arguments[arguments.length - 1];\n" + script
        return self.request("POST", f"/session/{self.session}/execute/async",
                            {"script": body, "args": list(args)})

    def find(self, css):
        found = self.request("POST", f"/session/{self.session}/element",
                             {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def click(self, css):
        self.request("POST", f"/session/{self.session}/element/{self.find(css)}/click", {})

    def text(self, css):
        return self.request("GET", f"/session/{self.session}/element/{self.find(css)}/text")

    def screenshot(self):
        return base64.b64decode(self.request("GET", f"/session/{self.session}/screenshot"))

    def quit(self):
        if self.session:
            try:
                self.request("DELETE", f"/session/{self.session}", timeout=20)
            except Exception:
                pass


def wait_for(predicate, timeout=60, what="condition"):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def instance_bus_name(data_home):
    """The bus name the app that holds this data folder answers later starts on."""
    text = os.path.realpath(os.path.join(data_home, "com.quernwald.rirudeve"))
    h = 1469598103934665603
    for byte in text.encode():
        h = ((h ^ byte) * 1099511628211) % (1 << 64)
    return f"com.quernwald.rirudeve.Instance.d{h:016x}"


def answers_later_starts(data_home):
    """A later start would reach the running app: it owns its bus name. The lock file comes
    before that, so a start in between would hand over to no one."""
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                          "--object-path", "/org/freedesktop/DBus", "--method",
                          "org.freedesktop.DBus.NameHasOwner", instance_bus_name(data_home)],
                         capture_output=True, text=True, timeout=30)
    return out.stdout.strip() == "(true,)"


@pytest.fixture
def data_home():
    path = tempfile.mkdtemp(prefix="keslo-window-")
    yield path
    shutil.rmtree(path, ignore_errors=True)


@contextlib.contextmanager
def open_window(data_home):
    """The app started by WebKitWebDriver on a data folder of its own, its page loaded."""
    env = dict(os.environ, XDG_DATA_HOME=data_home)
    # The free port can be taken by another process before the driver binds it; the driver
    # then ends at once, and another port is tried.
    for _ in range(5):
        port = free_port()
        log = open(os.path.join(data_home, f"driver-{port}.log"), "w+")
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
    try:
        assert driver_proc.poll() is None, "WebKitWebDriver never started"
        driver.start(APP, ["--automation"])
        wait_for(lambda: driver.run("done(document.body && document.body.dataset.ready === 'true')"),
                 what="the page's script")
        driver.log = log
        yield driver
    finally:
        driver.quit()
        driver_proc.terminate()
        driver_proc.wait(timeout=20)
        log.close()
        # The app the driver started on this test's own data folder, if it outlived the driver.
        for pid in app_processes(data_home):
            os.kill(pid, signal.SIGTERM)
        wait_for(lambda: not app_processes(data_home), what="the app to quit")


@pytest.fixture
def window(data_home):
    with open_window(data_home) as driver:
        yield driver


def _status_ok(driver):
    try:
        return driver.request("GET", "/status", timeout=2) is not None
    except Exception:
        return False


def events(driver):
    return driver.run("done(Array.from(document.querySelectorAll('#events li'), li => li.textContent))")


def test_page_is_served_by_the_app_scheme_under_its_policy(window):
    page = window.run("""
        fetch('/index.html').then(r => done({
            href: location.href, title: document.title,
            csp: r.headers.get('Content-Security-Policy'), type: r.headers.get('Content-Type'),
            heading: document.getElementById('title').textContent}));""")
    assert page["href"] == "app://localhost/index.html"
    assert page["title"] == "Keslo PDF Tools"
    assert page["heading"] == "Keslo PDF Tools"
    assert page["csp"] == CSP
    assert page["type"].startswith("text/html")

    # The policy is enforced: an inline script does not run, a data: image is shown.
    enforced = window.run("""
        const s = document.createElement('script');
        s.textContent = 'window.inlineRan = true;';
        document.body.append(s);
        const img = new Image();
        img.onload = () => done({inline: !!window.inlineRan, image: img.naturalWidth});
        img.onerror = () => done({inline: !!window.inlineRan, image: -1});
        img.src = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';""")
    assert enforced == {"inline": False, "image": 1}

    # The bridge cannot be replaced by the page, and navigation away is refused.
    assert window.run("""
        try { window.__KESLO__ = null; } catch (e) {}
        done(Object.isFrozen(window.__KESLO__) && typeof window.__KESLO__.invoke === 'function');""")
    window.run("location.href = 'http://127.0.0.1:9/elsewhere'; setTimeout(() => done(true), 700);")
    assert window.run("done(location.href)") == "app://localhost/index.html"

    # The unknown-asset path answers 404, not another file.
    assert window.run("fetch('/assets/none.js').then(r => done(r.status))") == 404



def test_commands_round_trip_and_events_reach_the_page(window):
    # Through the page's own form: command, answer and event as the user would see them.
    window.click("#send")
    wait_for(lambda: window.text("#result") == '"Hello"', what="the answer")
    wait_for(lambda: 'test://echo "Hello"' in events(window), what="the event")
    # The window as the user sees it after the round trip: the view, and the whole screen.
    shot = window.screenshot()
    assert shot[:8] == b"\x89PNG\r\n\x1a\n"
    with open(os.path.join(BUILD, "window-smoke.png"), "wb") as f:
        f.write(shot)
    if shutil.which("import"):
        subprocess.run(["import", "-window", "root", os.path.join(BUILD, "window-smoke-screen.png")],
                       check=False, timeout=30)

    calls = window.run("""
        const k = window.__KESLO__;
        const settle = (p) => p.then(v => ({ok: v}), e => ({err: e, type: typeof e}));
        Promise.all([
            settle(k.invoke('shell_echo', {value: {a: [1, "two", null]}})),
            settle(k.invoke('shell_echo')),
            settle(k.invoke('shell_echo', {fail: 'Unknown tool: OCR'})),
            settle(k.invoke('shell_echo_async', {value: 'later'})),
            settle(k.invoke('no_such_command')),
            settle(k.invoke('shell_busy', {busy: 'yes'})),
        ]).then(done);""")
    assert calls[0] == {"ok": {"a": [1, "two", None]}}
    assert calls[1] == {"ok": None}
    assert calls[2] == {"err": "Unknown tool: OCR", "type": "string"}
    assert calls[3] == {"ok": "later"}
    assert calls[4]["type"] == "string" and "no_such_command" in calls[4]["err"]
    assert calls[5]["type"] == "string" and "busy" in calls[5]["err"]

    # Events arrive in emission order, as data; unlisten is harmless twice; no listener, no event.
    ordered = window.run("""
        const k = window.__KESLO__;
        const got = [];
        k.listen('test://order', p => got.push(p)).then(async (unlisten) => {
            for (let i = 0; i < 20; i++) k.invoke('shell_echo', {value: i, event: 'test://order'});
            await k.invoke('shell_echo_async', {value: '</script>"\\u2028', event: 'test://order'});
            unlisten(); unlisten();
            await k.invoke('shell_echo', {value: 'after', event: 'test://order'});
            setTimeout(() => done(got), 300);
        });""")
    assert ordered == list(range(20)) + ['</script>"\u2028']

    # An event emitted by a command reaches the page before the command's answer.
    assert window.run("""
        const k = window.__KESLO__;
        let seen = false;
        k.listen('test://first', () => { seen = true; }).then(() =>
            k.invoke('shell_echo', {value: 1, event: 'test://first'}).then(() => done(seen)));""")


def test_close_is_held_while_busy_and_drop_and_dialogs_use_the_real_paths(window):
    got = window.run("""
        const k = window.__KESLO__;
        (async () => {
            await k.test.drop(['/tmp/a b.pdf', '/tmp/ü.pdf']);
            await k.test.answerDialogs([['/tmp/one.pdf', '/tmp/two.pdf'], null, true, 'yes']);
            const opened = await k.dialog.open({multiple: true, filters: [{name: 'PDF', extensions: ['pdf']}]});
            const saved = await k.dialog.save({defaultPath: '/tmp/out.pdf'});
            const ok = await k.dialog.confirm({title: 'Quit?', okLabel: 'Quit anyway'});
            const notOk = await k.dialog.confirm({title: 'Quit?'});
            await k.invoke('shell_busy', {busy: true});
            await k.test.closeWindow();
            setTimeout(() => done({opened, saved, ok, notOk}), 500);
        })();""")
    assert got == {"opened": ["/tmp/one.pdf", "/tmp/two.pdf"], "saved": None, "ok": True, "notOk": False}
    seen = events(window)
    assert 'shell://drag-drop {"paths":["/tmp/a b.pdf","/tmp/ü.pdf"],"position":{"x":0,"y":0}}' in seen
    assert "app://confirm-quit null" in seen
    # Still open and answering after the held close.
    assert window.run("window.__KESLO__.invoke('shell_echo', {value: 1}).then(done)") == 1


def test_second_start_on_the_same_data_folder_hands_over_and_touches_nothing(data_home):
    env = dict(os.environ, XDG_DATA_HOME=data_home)
    first = subprocess.Popen([APP], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    folder = os.path.join(data_home, "com.quernwald.rirudeve")
    try:
        wait_for(lambda: answers_later_starts(data_home), what="the first start")

        def snapshot():
            return sorted((name, os.stat(os.path.join(folder, name)).st_mtime_ns)
                          for name in os.listdir(folder) if not name.startswith("webview"))

        before = snapshot()
        second = subprocess.run([APP], env=env, capture_output=True, text=True, timeout=30)
        assert second.returncode == 0
        assert snapshot() == before
        assert first.poll() is None

        first.send_signal(signal.SIGTERM)  # the menu's Quit: never held
        out, _ = first.communicate(timeout=30)
        assert first.returncode == 0
        assert "asked to present the window" in out
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()


def test_window_keeps_its_minimum_size(window):
    rect = window.request("POST", f"/session/{window.session}/window/rect", {"width": 400, "height": 300})
    rect = window.request("GET", f"/session/{window.session}/window/rect")
    assert rect["width"] >= 900 and rect["height"] >= 560, rect


def test_local_storage_survives_a_restart(data_home):
    with open_window(data_home) as first:
        first.run("localStorage.setItem('kept', 'yes'); done(true)")
    with open_window(data_home) as second:
        assert second.run("done(localStorage.getItem('kept'))") == "yes"


def app_processes(data_home):
    """Pids of keslo-pdf-tools processes started on this data folder."""
    found = []
    exe = os.path.realpath(APP)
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


def test_restart_relaunches_once_the_old_process_has_let_go(window, data_home):
    old = app_processes(data_home)
    assert len(old) == 1
    try:
        window.run("window.__KESLO__.invoke('shell_restart'); setTimeout(() => done(true), 50);")
    except AssertionError:
        pass  # the page may go with its process before the script has ended
    new = wait_for(lambda: [p for p in app_processes(data_home) if p not in old], what="the relaunch")
    try:
        wait_for(lambda: not os.path.exists(f"/proc/{old[0]}") or
                 open(f"/proc/{old[0]}/stat").read().split()[2] == "Z", what="the old process to end")
        # The relaunched app holds the data folder: a further start hands over to it.
        wait_for(lambda: answers_later_starts(data_home), what="the relaunched app to answer")
        env = dict(os.environ, XDG_DATA_HOME=data_home)
        third = subprocess.run([APP], env=env, capture_output=True, timeout=30)
        assert third.returncode == 0
        assert app_processes(data_home) == new
    finally:
        for pid in new:
            os.kill(pid, signal.SIGTERM)
        wait_for(lambda: not [p for p in new if p in app_processes(data_home)], what="the relaunched app to quit")


@pytest.mark.skipif(not shutil.which("xdotool"), reason="needs xdotool for real key presses")
def test_ctrl_q_quits_even_while_busy(window, data_home):
    assert window.run("window.__KESLO__.invoke('shell_busy', {busy: true}).then(() => done(true))")
    (pid,) = app_processes(data_home)
    # Real key events from the X server, as a keyboard makes them.
    windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "Keslo PDF Tools"],
                             capture_output=True, text=True, timeout=30).stdout.split()
    assert windows
    subprocess.run(["xdotool", "windowfocus", "--sync", windows[0], "key", "ctrl+q"], timeout=30, check=True)
    wait_for(lambda: not app_processes(data_home), timeout=20, what="Ctrl+Q to end the app")
