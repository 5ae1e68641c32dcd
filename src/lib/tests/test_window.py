"""The real window under Xvfb, driven through WebKitWebDriver: the page comes through the app's
own scheme with its security policy, commands round-trip from the page, events reach it, the
test hooks go through the real close, drop and dialog paths, and a second start on the same
data folder hands over to the running window. Needs DISPLAY and a session bus
(scripts/with-test-services)."""

import json
import os
import shutil
import signal
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import (APP, BUILD, CSP, HAS_SERVICES, answers_later_starts,  # noqa: E402
                           app_processes, make_home, open_window, wait_for)

pytestmark = pytest.mark.skipif(
    not HAS_SERVICES, reason="needs an X display and a session bus (scripts/with-test-services)")


@pytest.fixture
def home():
    """The test's own HOME, XDG folders, Trash and name-model folders."""
    with make_home() as h:
        yield h


@pytest.fixture
def data_home(home):
    return home.data


@pytest.fixture
def window(home):
    with open_window(home) as driver:
        yield driver



# The page's own listener for the events a test looks for: every payload, in order.
LISTEN = """
    window.__seen = window.__seen || [];
    Promise.all(arguments[0].map(name => window.__KESLO__.listen(name,
        p => window.__seen.push(name + ' ' + JSON.stringify(p))))).then(() => done(true));"""


def listen(driver, *names):
    driver.run(LISTEN.replace("arguments[0]", json.dumps(list(names))))


def seen(driver):
    return driver.run("done(window.__seen || [])")


def test_page_is_served_by_the_app_scheme_under_its_policy(window):
    page = window.run("""
        fetch('/index.html').then(r => done({
            href: location.href, title: document.title,
            csp: r.headers.get('Content-Security-Policy'), type: r.headers.get('Content-Type'),
            heading: document.querySelector('.brand-name').textContent}));""")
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
    window.run("location.href = 'http://127.0.0.1:65500/elsewhere'; setTimeout(() => done(true), 700);")
    assert window.run("done(location.href)") == "app://localhost/index.html"

    # The unknown-asset path answers 404, not another file.
    assert window.run("fetch('/assets/none.js').then(r => done(r.status))") == 404



def test_commands_round_trip_and_events_reach_the_page(window):
    # A command through the page's bridge, its answer, and the event it emits.
    listen(window, "test://echo")
    assert window.run("window.__KESLO__.invoke('shell_echo', {value: 'Hello', event: 'test://echo'}).then(done)") == "Hello"
    wait_for(lambda: 'test://echo "Hello"' in seen(window), what="the event")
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
    listen(window, "shell://drag-drop", "app://confirm-quit")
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
    events = seen(window)
    assert 'shell://drag-drop {"paths":["/tmp/a b.pdf","/tmp/ü.pdf"],"position":{"x":0,"y":0}}' in events
    assert "app://confirm-quit null" in events
    # Still open and answering after the held close.
    assert window.run("window.__KESLO__.invoke('shell_echo', {value: 1}).then(done)") == 1


def test_second_start_on_the_same_data_folder_hands_over_and_touches_nothing(home, data_home):
    env = home.env()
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


def test_local_storage_survives_a_restart(home):
    with open_window(home) as first:
        first.run("localStorage.setItem('kept', 'yes'); done(true)")
    with open_window(home) as second:
        assert second.run("done(localStorage.getItem('kept'))") == "yes"


def test_restart_relaunches_once_the_old_process_has_let_go(window, home, data_home):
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
        env = home.env()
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
