"""Drives keslo-headless over its JSON-line protocol, for the end-to-end tests and the benchmarks.

A reader thread takes every line as it comes, so that a chatty app (one event per changed job)
never blocks on a full pipe while the caller waits for something else.
"""

import json
import os
import queue
import shutil
import signal
import subprocess
import tempfile
import threading
import time

IDENTIFIER = "com.quernwald.rirudeve"
TOOLS = ("ocr", "extract", "compress", "split", "merge")
SOURCE_DIR = os.environ.get("KESLO_SOURCE_DIR") or \
    os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BIN_DIR = os.environ.get("KESLO_BIN_DIR") or os.path.join(SOURCE_DIR, "build", "bin")
HEADLESS = os.path.join(BIN_DIR, "keslo-headless")
RUNTIME = os.path.join(BIN_DIR, "resources", "runtime")
RUNTIME_PYTHON = os.path.join(RUNTIME, "python", "bin", "python3")
WORKER = os.path.join(BIN_DIR, "resources", "worker", "vrm_worker.py")
TERMINAL = ("done", "failed", "skipped")


class CommandError(Exception):
    pass


def app_env(home, **extra):
    """The environment of one app run whose data folder lives under `home`."""
    env = dict(os.environ, XDG_DATA_HOME=home, HOME=home)
    env.pop("VRM_RUNTIME_DIR", None)
    env.update(extra)
    return env


def data_dir(home):
    return os.path.join(home, IDENTIFIER)


class Headless:
    def __init__(self, env, wait_ready=True, ready_timeout=60, prefix=(), stderr=None, preexec_fn=None,
                 program=HEADLESS, args=()):
        """`prefix`: a command that runs the app (e.g. in a namespace of its own). `stderr` and
        `preexec_fn` go to Popen: a file for what the app writes to standard error, and what the
        child runs before the app starts (a resource limit, say). `program` and `args`: another
        copy of the app (one in an install tree, say) and its arguments."""
        self.proc = subprocess.Popen([*prefix, program, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=env, start_new_session=True, stderr=stderr, preexec_fn=preexec_fn)
        self._lock = threading.Lock()  # guards the two fields below and `_next_id`
        self._answers = {}
        self._waiters = {}
        self._next_id = 0
        self.events = queue.Queue()
        self.exit_code = None
        self.ready = threading.Event()
        # Set by the relaunch line; `ready` is then set again by the new process, which speaks on
        # the same pipes when the app was started with --relaunch.
        self.restarted = threading.Event()
        self.ended = threading.Event()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        if wait_ready and not self.ready.wait(ready_timeout):
            self.kill()
            raise RuntimeError("keslo-headless never became ready")

    @property
    def pid(self):
        return self.proc.pid

    def _read(self):
        for raw in self.proc.stdout:
            try:
                msg = json.loads(raw)
            except ValueError:
                continue
            if msg.get("shell") == "ready":
                self.ready.set()
            elif msg.get("shell") == "exit":
                self.exit_code = msg.get("code")
            elif msg.get("shell") == "restart":
                self.ready.clear()
                self.restarted.set()
            elif "event" in msg:
                msg["at"] = time.monotonic()
                self.events.put(msg)
            elif "id" in msg:
                with self._lock:
                    self._answers[msg["id"]] = msg
                    waiter = self._waiters.pop(msg["id"], None)
                if waiter:
                    waiter.set()
        self.ended.set()
        with self._lock:
            waiters, self._waiters = list(self._waiters.values()), {}
        for w in waiters:
            w.set()

    def _send(self, obj):
        self.proc.stdin.write((json.dumps(obj) + "\n").encode())
        self.proc.stdin.flush()

    def call(self, cmd, timeout=120, **args):
        """The command's value; a refusal raises CommandError with the app's sentence."""
        done = threading.Event()
        with self._lock:
            self._next_id += 1
            n = self._next_id
            self._waiters[n] = done
        self._send({"id": n, "cmd": cmd, "args": args})
        if not done.wait(timeout):
            raise TimeoutError(f"{cmd}: no answer in {timeout} s")
        with self._lock:
            msg = self._answers.pop(n, None)
        if msg is None:
            raise RuntimeError(f"{cmd}: keslo-headless ended without answering")
        if "err" in msg:
            raise CommandError(f"{cmd}: {msg['err']}")
        return msg["ok"]

    def attempt(self, cmd, timeout=120, **args):
        """The command's value, or its refusal as "!" followed by the app's sentence."""
        try:
            return self.call(cmd, timeout=timeout, **args)
        except CommandError as e:
            return "!" + str(e).split(": ", 1)[1]

    def drain_events(self):
        got = []
        while True:
            try:
                got.append(self.events.get_nowait())
            except queue.Empty:
                return got

    def wait_idle(self, tools, timeout, poll=2.0):
        """Waits until each tool's engine is idle with every job finished; returns the snapshots.

        The "finished" event wakes the wait early; a snapshot is the judge, so a missed or early
        event changes nothing."""
        tools = [tools] if isinstance(tools, str) else list(tools)
        deadline = time.monotonic() + timeout
        pending = set(tools)
        snaps = {}
        while True:
            for tool in list(pending):
                snap = self.call("get_snapshot", tool=tool)
                if snap["state"] == "idle" and all(j["status"] in TERMINAL for j in snap["jobs"]):
                    snaps[tool] = snap
                    pending.discard(tool)
            if not pending:
                return snaps
            if self.ended.is_set():
                raise RuntimeError("keslo-headless ended while work was pending")
            wake = min(deadline, time.monotonic() + poll)
            self.wait_event(lambda ev: ev["event"].endswith("/finished"), wake - time.monotonic())
            if time.monotonic() >= deadline:
                raise TimeoutError(f"not finished in {timeout} s: {sorted(pending)}")

    def wait_event(self, match, timeout):
        """The first event from now on for which `match` holds, or None after `timeout` seconds.
        Each event carries "at", its arrival on the monotonic clock."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                ev = self.events.get(timeout=left)
            except queue.Empty:
                return None
            if match(ev):
                return ev

    def wait_end(self, timeout=60):
        """Waits for the app to end by itself; returns the code of its exit line. The process can
        be gone before the reader has taken its last lines, so the reader is waited for too."""
        self.proc.wait(timeout=timeout)
        self._reader.join(timeout=timeout)
        return self.exit_code

    def quit(self, timeout=60):
        """The menu's Quit; returns the exit code."""
        try:
            self._send({"shell": "menu_quit"})
            self.proc.stdin.close()
        except (BrokenPipeError, ValueError):
            pass
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise
        self._reader.join(timeout=60)
        return self.exit_code

    def kill(self):
        """SIGKILL to the app alone: its workers are left to notice on their own, as after a crash."""
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGKILL)
        self.proc.wait()
        self._reader.join(timeout=10)
        try:
            self.proc.stdin.close()
        except (BrokenPipeError, ValueError, OSError):
            pass


class Home:
    """A temporary home and data folder for one app run or several in a row."""

    def __init__(self, prefix="keslo-e2e-"):
        self.path = tempfile.mkdtemp(prefix=prefix)

    def env(self, **extra):
        return app_env(self.path, **extra)

    def queue_file(self, tool):
        return os.path.join(data_dir(self.path), f"{tool}-queue.json")

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)


def home_fixture(prefix="keslo-e2e-"):
    """A pytest fixture giving each case its own Home, removed afterwards."""
    import pytest  # only the test suites need it; the benchmarks use this module too

    @pytest.fixture
    def home():
        h = Home(prefix=prefix)
        yield h
        h.cleanup()

    return home


def processes_matching(*needles):
    """(pid, command line) of every live process whose command line holds one of `needles`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmd = f.read().replace(b"\0", b" ").decode(errors="replace")
            with open(f"/proc/{entry}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue
        except OSError:
            continue
        if any(n in cmd for n in needles):
            found.append((int(entry), cmd.strip()))
    return found
