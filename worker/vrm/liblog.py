"""Library log records (pikepdf, ocrmypdf, pdfminer, ...) as protocol "log" lines; the app counts
every WARNING.

`logging` is set up only once a library that logs has been loaded: a job that never loads one
(text extraction by pdftotext) does not pay for importing it. Call `capture` after importing such
a library; it does nothing before `watch` or when logging is still unloaded."""

import sys

_out = None
_installed = False


def watch(out):
    """Names the protocol stream, and captures at once if a library has loaded logging already."""
    global _out
    _out = out
    capture()


def capture():
    global _installed
    if _installed or _out is None or "logging" not in sys.modules:
        return
    _installed = True
    import logging

    class ProtocolLogHandler(logging.Handler):
        def __init__(self, out):
            super().__init__(logging.INFO)
            self._out = out

        def emit(self, record):
            try:
                self._out.log(record.levelname, record.getMessage())
            except Exception:
                self.handleError(record)

    root = logging.getLogger()
    root.handlers[:] = [ProtocolLogHandler(_out)]
    root.setLevel(logging.INFO)
    # pikepdf reports every file it opens at INFO; its warnings (a repaired file) still count.
    logging.getLogger("pikepdf").setLevel(logging.WARNING)
