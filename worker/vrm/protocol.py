"""The line protocol between the worker and the app.

Every message is one compact JSON object on its own line of the protocol stream, typed by "t".
The protocol stream is a private copy of the original standard output: the frame points fd 1 at
standard error, so a stray print() or a library writing to stdout can never corrupt it.
"""

import json
import math
import os
import threading
import time
from enum import IntEnum

class ExitCode(IntEnum):
    """The exit status, which the "done" line repeats. ok, missing_component and digitally_signed
    mean the same for every tool; the app reads the others per tool (the OCR tool's 1 to 10 are
    ocrmypdf's own). WorkerCode in src/engine/worker_protocol.h is the same table."""

    ok = 0
    bad_args = 1              # OCR: settings the engine refuses
    invalid_input = 2         # damaged, unreadable or unusable input, or an unusable request
    missing_component = 3     # a module or program of the runtime is missing; the queue pauses
    output_error = 4          # the output could not be written (OCR: it failed its check)
    file_access_error = 5     # OCR: the engine could not read or write its files
    nothing_to_do = 6         # compress: no savings; split: no bookmarks; extract: no text
    child_process_error = 7   # OCR: a program the engine runs failed
    encrypted = 8             # encrypted or password-protected
    invalid_config = 9        # OCR: the engine's configuration can't be read
    pdfa_conversion_failed = 10  # OCR: the output isn't valid PDF/A
    crashed = 15              # anything unexpected; the app retries it
    digitally_signed = 20     # digitally signed and not processed


class WorkerError(Exception):
    """A failure with its exit code and one user-facing sentence (no newline, no traceback);
    `extra` becomes the "done" line's extras (e.g. the sizes of a file with no savings).

    WorkerError(code=..., msg=...) takes everything by name; the named failures below carry
    their code and take the sentence first: Encrypted("...")."""

    code = ExitCode.crashed

    def __init__(self, *, code=None, msg=None, extra=None):
        super().__init__(msg)
        if code is not None:
            self.code = code
        self.msg = None if msg is None else str(msg)
        self.extra = extra


class _Failure(WorkerError):
    """A named failure: its class says the code."""

    def __init__(self, msg=None, *, extra=None):
        super().__init__(msg=msg, extra=extra)


def reason(e):
    """A library's error as the end of a sentence: the system's words for a file error, else the
    library's text without the path it may start with (the sentence says which file; temporary
    paths mean nothing to the user)."""
    if isinstance(e, OSError) and e.strerror:
        return e.strerror
    text = " ".join(str(e).split())
    # qpdf puts the file's path first.
    if ": " in text and os.sep in text.split(": ", 1)[0]:
        text = text.split(": ", 1)[1]
    return text[:200] or type(e).__name__


class InvalidInput(_Failure):
    code = ExitCode.invalid_input


class MissingComponent(_Failure):
    code = ExitCode.missing_component


class OutputError(_Failure):
    code = ExitCode.output_error


class NothingToDo(_Failure):
    code = ExitCode.nothing_to_do


class Encrypted(_Failure):
    code = ExitCode.encrypted


class Signed(_Failure):
    code = ExitCode.digitally_signed


# The request's paths: attribute -> key.
_PATH_KEYS = {"input": "input", "inputs": "inputs", "output": "output", "output_dir": "outputDir",
              "scratch": "scratch"}


def _path_value(value):
    return value if isinstance(value, str) and value else None


def _paths_value(value):
    if isinstance(value, list) and value and all(_path_value(v) for v in value):
        return list(value)
    return None


def _asks_for_redaction(value):
    if not isinstance(value, dict):
        return False
    enabled = value.get("enabled")
    # Anything but a plain "off" counts as on: a malformed flag must not slip through.
    return enabled is not None and enabled is not False


class Request:
    """One job's request, read once: the tool, its options (always an object) and the paths it
    names, each None when missing or not a usable path. A tool asks for the paths it needs with
    path(), so that every tool refuses a missing one alike. Read-only once made. (A plain class:
    dataclasses would cost every job the import of inspect.)"""

    __slots__ = ("tool", "options", "input", "inputs", "output", "output_dir", "scratch",
                 "redact")

    def __init__(self, tool, options=None, input=None, inputs=None, output=None,
                 output_dir=None, scratch=None, redact=None):
        # `redact` is the request's own "redact" value, as sent.
        values = (tool, {} if options is None else options, input, inputs, output, output_dir,
                  scratch, redact)
        for name, value in zip(self.__slots__, values):
            object.__setattr__(self, name, value)

    def __setattr__(self, name, value):
        raise AttributeError(f"a request is read-only: {name}")

    def __repr__(self):
        fields = ", ".join(f"{name}={getattr(self, name)!r}" for name in self.__slots__)
        return f"Request({fields})"

    @classmethod
    def parse(cls, data):
        """The request from the bytes of standard input."""
        try:
            value = json.loads(data.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            raise InvalidInput(f"The worker couldn't read its request: {e}")
        return cls.from_value(value)

    @classmethod
    def from_value(cls, value):
        """The request from its decoded JSON value."""
        if not isinstance(value, dict):
            raise InvalidInput("The worker couldn't read its request: not a JSON object")
        options = value.get("options")
        if options is None:
            options = {}
        if not isinstance(options, dict):
            raise InvalidInput(
                "The worker couldn't read its request: “options” is not an object")
        return cls(tool=value.get("tool"), options=options,
                   input=_path_value(value.get("input")),
                   inputs=_paths_value(value.get("inputs")),
                   output=_path_value(value.get("output")),
                   output_dir=_path_value(value.get("outputDir")),
                   scratch=_path_value(value.get("scratch")),
                   redact=value.get("redact"))

    def path(self, name):
        """The path (for "inputs", the list of paths) the tool needs; one code and one sentence
        for every tool when the request has none it can use."""
        value = getattr(self, name)
        if value is None:
            raise InvalidInput(f"The request has no usable “{_PATH_KEYS[name]}”")
        return value

    def asks_for_redaction(self):
        """Whether redaction is asked for at the top level or inside "options" (read here, where
        every job can afford it, so that a crash report knows before any tool is loaded)."""
        return _asks_for_redaction(self.redact) or _asks_for_redaction(self.options.get("redact"))

    def temporary_paths(self):
        """The paths the worker writes and must delete if the app dies while it runs."""
        return [p for p in (self.output, self.output_dir, self.scratch) if p is not None]


# The app keeps 400 log lines per job; progress is for a bar, so a few lines a second do.
_PROGRESS_INTERVAL_S = 0.1


class Emitter:
    """Writes protocol lines. Safe to call from any thread; each line is one write()."""

    def __init__(self, fd):
        self._fd = fd
        # Guards the fd writes and the progress throttle below; taken alone, never nested.
        self._lock = threading.Lock()
        self._last_progress = 0.0
        self._done = False
        self._partials = []

    # -- the six line types -------------------------------------------------------------

    def log(self, level, msg):
        self._send({"t": "log", "level": level, "msg": str(msg)})

    def info(self, msg):
        self.log("INFO", msg)

    def warning(self, msg):
        self.log("WARNING", msg)

    def error(self, msg):
        self.log("ERROR", msg)

    def stage(self, desc, total=None, unit=None):
        line = {"t": "stage", "desc": desc}
        if total is not None:
            line["total"] = total
        if unit is not None:
            line["unit"] = unit
        with self._lock:
            self._last_progress = 0.0
        self._send(line)

    def progress(self, current, total=None):
        now = time.monotonic()
        final = total is not None and current >= total
        with self._lock:
            if not final and now - self._last_progress < _PROGRESS_INTERVAL_S:
                return
            self._last_progress = now
        line = {"t": "progress", "current": current}
        if total is not None:
            line["total"] = total
        self._send(line)

    def artifact(self, path):
        self._send({"t": "artifact", "path": str(path)})

    def mapping(self, value):
        self._send({"t": "mapping", "mapping": value})

    def done(self, code, msg=None, extra=None):
        """The result line. Only the first one is sent: the app keeps the last, and a second
        would let a late failure overwrite a result that was already reported."""
        with self._lock:
            if self._done:
                return
            self._done = True
        line = {"t": "done", "code": int(code)}
        if msg:
            line["msg"] = " ".join(str(msg).split())
        if extra is not None:
            line["extra"] = extra
        self._send(line)

    # -- partial outputs --------------------------------------------------------------------

    def register_partial(self, path):
        """A temporary path to delete if the app dies while the worker runs."""
        with self._lock:
            self._partials.append(str(path))

    def partials(self):
        with self._lock:
            return list(self._partials)

    def _send(self, obj):
        data = (json.dumps(_finite(obj), ensure_ascii=False, separators=(",", ":"),
                           allow_nan=False, default=str) + "\n").encode("utf-8", "replace")
        with self._lock:
            view = memoryview(data)
            while view:
                try:
                    n = os.write(self._fd, view)
                except InterruptedError:
                    continue
                except OSError:
                    # The app closed its end: nobody is listening any more.
                    return
                view = view[n:]


def _finite(value):
    """JSON has no NaN or infinity; the app would reject the whole line."""
    if isinstance(value, float):
        return value if math.isfinite(value) else None
    if isinstance(value, dict):
        return {str(k): _finite(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_finite(v) for v in value]
    return value
