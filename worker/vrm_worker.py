#!/usr/bin/env python3
"""Keslo PDF Tools worker: does the PDF work of one job.

Reads one JSON request from standard input, runs the tool it names (a module of the `vrm`
package beside this file) and reports on the protocol stream (vrm/protocol.py). The exit status
is the code of the "done" line. Every failure is turned into one code and one sentence here, in
one place; tracebacks go to standard error, which the app keeps in the job's log.
"""

import os
import sys

_HERE = os.path.dirname(os.path.realpath(__file__))
if _HERE not in sys.path:
    # Found beside this file, not through PYTHONPATH: the app clears that variable.
    sys.path.insert(0, _HERE)

# Only what every job needs is imported here: the start of a worker is part of every job's time.
from vrm import liblog, lifeline, protocol  # noqa: E402
from vrm.protocol import ExitCode, WorkerError  # noqa: E402

TOOLS = ("compress", "extract", "merge", "ocr", "split")


def _take_stdout():
    """Keeps a private copy of stdout for the protocol and sends fd 1 to stderr."""
    fd = os.dup(1)
    os.dup2(2, 1)
    return fd


def _raise_file_limit():
    # Merging hundreds of files keeps them all open at once.
    try:
        import resource
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard == resource.RLIM_INFINITY or soft < hard:
            resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    except (ImportError, ValueError, OSError):
        pass


def _load_tool(name):
    if not isinstance(name, str) or name not in TOOLS:
        # The app and its worker scripts don't belong together; the queue pauses with this.
        raise protocol.MissingComponent(
            f"The worker doesn't know the tool “{name}”. Reinstall the app.")
    try:
        __import__(f"vrm.{name}")
    except ImportError as e:
        raise _missing(e)
    liblog.capture()
    return sys.modules[f"vrm.{name}"]


def _missing(e):
    return protocol.MissingComponent(f"A required component is missing: {e.name or e}")


def _read_request():
    return protocol.Request.parse(sys.stdin.buffer.read())


def _run(out, job):
    request = _read_request()
    job["redacting"] = request.asks_for_redaction()
    for path in request.temporary_paths():
        out.register_partial(path)
    module = _load_tool(request.tool)
    extra = module.run(request, out)
    return ExitCode.ok, None, extra


def _print_traceback():
    import traceback
    traceback.print_exc()


def _where(e):
    """The exception's type and the file and line it came from, and nothing of its text."""
    import traceback
    frames = traceback.extract_tb(e.__traceback__)
    if not frames:
        return type(e).__name__
    last = frames[-1]
    return f"{type(e).__name__} at {os.path.basename(last.filename)}:{last.lineno}"


def _outcome(out):
    """Runs the job; every exception becomes its code here and nowhere else. While a job redacts,
    an unexpected exception is told by its type and place only: its text or a traceback could
    quote the personal data being hidden."""
    job = {"redacting": False}

    def report(e):
        if job["redacting"]:
            print(f"Unexpected {_where(e)}", file=sys.stderr)
        else:
            _print_traceback()

    try:
        return _run(out, job)
    except WorkerError as e:
        return e.code, e.msg, e.extra
    except ImportError as e:
        report(e)
        return ExitCode.missing_component, _missing(e).msg, None
    except MemoryError as e:
        report(e)
        return ExitCode.crashed, "Out of memory", None
    except SystemExit as e:
        report(e)
        return ExitCode.crashed, f"The worker stopped unexpectedly (exit {e.code})", None
    except BaseException as e:  # noqa: B902 - anything else is a crash, never another meaning
        report(e)
        if job["redacting"]:
            return ExitCode.crashed, f"The worker stopped unexpectedly ({_where(e)})", None
        text = " ".join(str(e).split())[:300]
        return ExitCode.crashed, f"{type(e).__name__}: {text}" if text else type(e).__name__, None


def main():
    out = protocol.Emitter(_take_stdout())
    liblog.watch(out)
    _raise_file_limit()
    lifeline.watch(out)

    code, msg, extra = _outcome(out)
    if code == ExitCode.ok and extra is not None and not isinstance(extra, dict):
        code, msg, extra = ExitCode.crashed, "The tool returned an invalid result", None
    if not isinstance(code, int) or not 0 <= code <= 255:
        # The exit status must say the same as the "done" line.
        code, msg = ExitCode.crashed, msg or f"Invalid result code {code}"
    out.done(code, msg, extra)
    if lifeline.parent_gone():
        lifeline.remove_partials(out.partials())
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except (OSError, ValueError):
            pass
    # Without waiting for threads a library may have left running.
    os._exit(code)


if __name__ == "__main__":
    main()
