"""keslo-headless, black box: the JSON-line protocol of the stdio shell over the real app code."""

import json
import os
import shutil
import signal
import subprocess
import tempfile

import pytest

HEADLESS = os.path.join(os.environ.get("KESLO_BIN_DIR", ""), "keslo-headless")


@pytest.fixture
def env():
    home = tempfile.mkdtemp(prefix="keslo-headless-")
    yield dict(os.environ, XDG_DATA_HOME=home)
    shutil.rmtree(home, ignore_errors=True)


EOF = object()  # closes the input where it stands


def run(env, *messages):
    """Sends the messages and returns the output lines and the exit code. The input stays open
    until an EOF marker, so that an app that ends by itself is not ended by end of input."""
    proc = subprocess.Popen([HEADLESS], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
    for m in messages:
        if m is EOF:
            proc.stdin.close()
            break
        proc.stdin.write((m if isinstance(m, str) else json.dumps(m)) + "\n")
    else:
        proc.stdin.flush()
    try:
        out = proc.stdout.read()
        rc = proc.wait(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
        if not proc.stdin.closed:
            proc.stdin.close()
    return ours(out), rc


def ours(text):
    """The output lines, without the events of the engines, which these tests do not drive."""
    lines = [json.loads(line) for line in text.splitlines()]
    return [m for m in lines if not str(m.get("event", "")).startswith("engine://")]


def read_line(proc):
    while True:
        message = json.loads(proc.stdout.readline())
        if not str(message.get("event", "")).startswith("engine://"):
            return message


def test_commands_round_trip_after_ready(env):
    out, code = run(
        env,
        {"id": 1, "cmd": "shell_echo", "args": {"value": {"b": [1, "é", None], "a": 2}, "event": "test://echo"}},
        {"id": 2, "cmd": "shell_echo_async", "args": {"value": "later"}},
        {"id": 3, "cmd": "no_such_command", "args": {}},
        {"id": 4, "cmd": "Shell_echo"},
        {"id": 5, "cmd": "shell_echo", "args": {"fail": "Unknown tool: OCR"}},
        {"id": 6, "cmd": "shell_busy", "args": {"busy": "yes"}},
        {"id": 7, "cmd": "shell_echo"},
        {"id": 8, "cmd": "shell_attention"},
        {"id": 9, "cmd": "shell_open", "args": {"path": "/tmp/a \"b\".pdf"}},
        {"id": 10, "cmd": "shell_reveal", "args": {"path": "/tmp/ü"}},
        '{"id": 11, "cmd": "shell_echo", "args": {"value": "x"}}',
        {"id": 12, "cmd": "shell_echo_async", "args": {"value": "last"}},
        EOF,
    )
    assert code == 0
    # Everything sent before setup returned is answered after the ready line.
    assert out[0] == {"shell": "ready"}
    by_id = {m["id"]: m for m in out if "id" in m}
    assert by_id[1] == {"id": 1, "ok": {"b": [1, "é", None], "a": 2}}  # key order kept
    assert by_id[3]["err"] == "Command no_such_command not found"
    assert "err" in by_id[4]
    assert by_id[5] == {"id": 5, "err": "Unknown tool: OCR"}
    assert "`busy`" in by_id[6]["err"] and "shell_busy" in by_id[6]["err"]
    assert by_id[7] == {"id": 7, "ok": None}
    assert by_id[11] == {"id": 11, "ok": "x"}
    # The event comes before the answer of the command that emitted it.
    assert out.index({"event": "test://echo", "payload": {"b": [1, "é", None], "a": 2}}) < out.index(by_id[1])
    assert {"shell": "attention", "kind": "informational"} in out
    assert {"shell": "open", "path": "/tmp/a \"b\".pdf"} in out
    assert {"shell": "reveal", "path": "/tmp/ü"} in out
    # End of input is the menu's Quit: async answers still pending are not waited for, and the
    # exit line is last.
    assert out[-1] == {"shell": "exit", "code": 0}


def test_async_answers_arrive_while_the_loop_runs(env):
    proc = subprocess.Popen([HEADLESS], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
    try:
        proc.stdin.write(json.dumps({"id": 1, "cmd": "shell_echo_async", "args": {"value": "later"}}) + "\n")
        proc.stdin.write(json.dumps({"id": 2, "cmd": "shell_echo", "args": {"value": "now"}}) + "\n")
        proc.stdin.flush()
        got = [read_line(proc) for _ in range(3)]
        assert got == [{"shell": "ready"}, {"id": 2, "ok": "now"}, {"id": 1, "ok": "later"}]
    finally:
        proc.stdin.close()
        assert read_line(proc) == {"shell": "exit", "code": 0}
        assert proc.wait(timeout=30) == 0


BUSY = {"id": 90, "cmd": "shell_busy", "args": {"busy": True}}
CONFIRM = {"event": "app://confirm-quit", "payload": None}


@pytest.mark.parametrize("name, messages, expected, code", [
    ("close while idle ends the app",
     [{"id": 1, "shell": "close"}],
     [{"id": 1, "ok": {"held": False}}, {"shell": "exit_request", "held": False}, {"shell": "exit", "code": 0}],
     0),
    ("close while busy is held and asks the page",
     [BUSY, {"id": 1, "shell": "close"}, {"id": 2, "shell": "close"}, EOF],
     [CONFIRM, {"id": 1, "ok": {"held": True}}, CONFIRM, {"id": 2, "ok": {"held": True}},
      {"shell": "exit", "code": 0}],
     0),
    ("exit request without a code is held while busy; one with a code never is",
     [BUSY, {"id": 1, "shell": "exit_request", "code": None}, {"id": 2, "shell": "exit_request", "code": 3},
      {"id": 3, "cmd": "shell_echo"}],
     [CONFIRM, {"id": 1, "ok": {"held": True}}, {"id": 2, "ok": {"held": False}}, {"shell": "exit", "code": 3}],
     3),
    ("exit request while idle ends the app",
     [{"id": 1, "shell": "exit_request", "code": None}, {"id": 2, "cmd": "shell_echo"}],
     [{"id": 1, "ok": {"held": False}}, {"shell": "exit", "code": 0}],
     0),
    ("the menu's Quit is never held",
     [BUSY, {"shell": "menu_quit"}, {"id": 2, "cmd": "shell_echo"}],
     [{"shell": "exit", "code": 0}],
     0),
    ("end of input is the menu's Quit",
     [BUSY, EOF],
     [{"shell": "exit", "code": 0}],
     0),
    ("the app's own exit carries its code past a busy test",
     [BUSY, {"id": 1, "cmd": "shell_exit", "args": {"code": 4}}],
     [{"id": 1, "ok": None}, {"shell": "exit", "code": 4}],
     4),
    ("restart ends without the final exit",
     [{"id": 1, "cmd": "shell_restart"}, {"id": 2, "cmd": "shell_echo"}],
     [{"shell": "restart"}],
     0),
    ("an exit for a relaunch is never held and says restart in place of the exit line",
     [BUSY, {"id": 1, "cmd": "shell_exit_and_relaunch"}],
     [{"id": 1, "ok": None}, {"shell": "restart"}],
     0),
])
def test_quit_paths(env, name, messages, expected, code):
    out, rc = run(env, *messages)
    assert out[0] == {"shell": "ready"}, name
    got = [m for m in out[1:] if m.get("id") != 90]
    assert got == expected, name
    assert rc == code, name


def test_relaunch_after_the_final_exit_speaks_on_the_same_pipes(env):
    proc = subprocess.Popen([HEADLESS, "--relaunch"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                            env=env)
    new_pid = None
    try:
        assert read_line(proc) == {"shell": "ready"}
        proc.stdin.write(json.dumps({"id": 1, "cmd": "shell_exit_and_relaunch"}) + "\n")
        proc.stdin.flush()
        assert read_line(proc) == {"id": 1, "ok": None}
        assert read_line(proc) == {"shell": "restart"}
        # The final exit ran before the relaunch: every engine wrote its queue file.
        assert proc.wait(timeout=30) == 0
        data = os.path.join(env["XDG_DATA_HOME"], "com.quernwald.rirudeve")
        assert sorted(f for f in os.listdir(data) if f.endswith("-queue.json")) == \
            sorted(f"{t}-queue.json" for t in ("ocr", "extract", "compress", "split", "merge"))
        # Only now that the old process is gone is anything sent: it could otherwise take the line.
        assert read_line(proc) == {"shell": "ready"}
        proc.stdin.write(json.dumps({"id": 2, "cmd": "shell_echo", "args": {"value": "again"}}) + "\n")
        proc.stdin.flush()
        assert read_line(proc) == {"id": 2, "ok": "again"}
        new_pid = [int(p) for p in os.listdir("/proc") if p.isdigit() and _cmdline(p).startswith(HEADLESS)
                   and _environ_has(p, f"XDG_DATA_HOME={env['XDG_DATA_HOME']}")]
        assert new_pid and proc.pid not in new_pid
        proc.stdin.close()
        assert read_line(proc) == {"shell": "exit", "code": 0}
        assert proc.stdout.read() == ""
    finally:
        if not proc.stdin.closed:
            proc.stdin.close()
        for pid in new_pid or []:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def _cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def _environ_has(pid, pair):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return pair.encode() in f.read().split(b"\0")
    except OSError:
        return False


def test_headless_is_never_single_instance(env):
    first = subprocess.Popen([HEADLESS], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
    try:
        assert read_line(first) == {"shell": "ready"}
        out, code = run(env, {"id": 1, "cmd": "shell_echo", "args": {"value": 1}}, EOF)
        assert out[:2] == [{"shell": "ready"}, {"id": 1, "ok": 1}] and code == 0
    finally:
        first.stdin.close()
        first.wait(timeout=30)


def test_closed_standard_streams_do_not_stop_the_start(env):
    # Standard input closed: it is reopened on /dev/null, which reads as end of input.
    proc = subprocess.run([HEADLESS], stdin=subprocess.DEVNULL, capture_output=True, text=True, env=env,
                          timeout=30, preexec_fn=lambda: os.close(0))
    assert ours(proc.stdout) == [{"shell": "ready"}, {"shell": "exit", "code": 0}]
    assert proc.returncode == 0


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP])
def test_termination_signals_quit_even_while_busy(env, sig):
    proc = subprocess.Popen([HEADLESS], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
    try:
        proc.stdin.write(json.dumps(BUSY) + "\n")
        proc.stdin.flush()
        assert read_line(proc) == {"shell": "ready"}
        assert read_line(proc)["id"] == 90
        proc.send_signal(sig)
        assert ours(proc.stdout.read()) == [{"shell": "exit", "code": 0}]
        assert proc.wait(timeout=30) == 0
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.stdin.close()
