"""Ends the worker when the app that started it has died.

The app starts each worker as the leader of its own process group and deletes the worker's
partial outputs itself. When the app crashes it can do neither, so the worker watches its parent:
once the parent changes (the worker was re-parented), it deletes its partial outputs and kills its
process group, so that no orphaned work keeps running or leaves half-written files behind.

The app names itself in VRM_APP_PID, so that the watch knows it even when it is process 1 (the
entry point of a container), whose children would otherwise look re-parented from the start. A
worker started without it (by hand) takes a parent of 1 for an app that is gone.
"""

import os
import signal
import threading
import time

from .partial import is_partial_name

APP_PID_VARIABLE = "VRM_APP_PID"

_POLL_S = 0.5
_CLEANER_WAIT_S = 30
_original_parent = None
_app = None  # the app's process id as it gave it, or None


def _app_pid():
    value = os.environ.get(APP_PID_VARIABLE, "")
    return int(value) if value.isdigit() and int(value) > 0 else None


def watch(out):
    """Starts the watch. Call from the main thread, before any work starts."""
    global _original_parent, _app
    _app = _app_pid()
    _original_parent = os.getppid()
    orphaned = _original_parent != _app if _app is not None else _original_parent <= 1
    if orphaned:
        # The app died before this worker could look: it was re-parented already. Nothing has
        # been written yet, and nobody would ever collect the result.
        abandon(out)
    # A paused worker (SIGSTOP) whose app dies belongs to an orphaned process group: the kernel
    # then sends SIGHUP and SIGCONT. SIGHUP's default would kill the worker before it cleans up;
    # the watch thread, running again after SIGCONT, does the cleanup instead.
    signal.signal(signal.SIGHUP, lambda signum, frame: None)
    thread = threading.Thread(target=_watch, args=(out,), name="parent-watch", daemon=True)
    thread.start()


def parent_gone():
    if _original_parent is None:
        return False
    if _app is not None:
        return os.getppid() != _app
    return _original_parent > 1 and os.getppid() != _original_parent


def _watch(out):
    while True:
        time.sleep(_POLL_S)
        if parent_gone():
            abandon(out)


def abandon(out):
    """Stops the whole group, deletes the partial outputs and exits; never returns."""
    paths = list(out.partials())
    me = os.getpid()
    group = os.getpgrp()
    if group == me and group > 1:
        # This process's own threads go on writing until the group is gone, and a member killed
        # a moment ago may still finish a write: a cleaner outside the group ends the group,
        # this process included, and deletes the partial outputs only once none of it is left.
        try:
            cleaner = os.fork()
        except OSError:
            cleaner = -1
        if cleaner == 0:
            try:
                os.setsid()
                _end_group(group)
                remove_partials(paths)
            finally:
                os._exit(0)
        if cleaner > 0:
            time.sleep(_CLEANER_WAIT_S)  # the cleaner kills this process long before
        for pid in _group_members(group):
            if pid != me:
                _kill(pid)
        remove_partials(paths)
        try:
            os.killpg(group, signal.SIGKILL)
        except OSError:
            pass
    remove_partials(paths)
    os._exit(15)


def _end_group(group):
    """Kills the group until no live member is left, for at most _CLEANER_WAIT_S."""
    deadline = time.monotonic() + _CLEANER_WAIT_S
    while time.monotonic() < deadline:
        try:
            os.killpg(group, signal.SIGKILL)
        except OSError:
            pass
        if not _group_members(group, live_only=True):
            return
        time.sleep(0.02)


def remove_partials(paths):
    """Deletes the given paths whose own name marks them as partial outputs; nothing else."""
    for path in paths:
        if not is_partial_name(os.path.basename(os.path.normpath(path))):
            continue
        try:
            if os.path.isdir(path) and not os.path.islink(path):
                import shutil
                shutil.rmtree(path, ignore_errors=True)
            else:
                os.unlink(path)
        except OSError:
            pass


def _group_members(group, live_only=False):
    """The processes of `group`; with `live_only`, those that can still run (no zombies)."""
    members = []
    try:
        entries = os.listdir("/proc")
    except OSError:
        return members
    for entry in entries:
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # "pid (comm) state ppid pgrp ...": comm may hold blanks and parentheses.
        fields = stat[stat.rfind(b")") + 2:].split()
        if len(fields) < 3 or int(fields[2]) != group:
            continue
        if live_only and fields[0] in (b"Z", b"X"):
            continue
        members.append(int(entry))
    return members


def _kill(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except OSError:
        pass
