"""Refuses requests that ask for redaction while this worker cannot redact.

A redacting job must never fall back to writing an unredacted file, so the refusal comes first:
before the input is opened and before any output or scratch path is touched. Code 3 pauses the
queue with the sentence, so the user sees why nothing is processed.
"""

from .protocol import MissingComponent

REDACTION_UNAVAILABLE = ("Redaction isn't available in this version yet — turn redaction off "
                         "to process these files")


def _asks_for_redaction(value):
    if not isinstance(value, dict):
        return False
    enabled = value.get("enabled")
    # Anything but a plain "off" counts as on: a malformed flag must not slip through.
    return enabled is not None and enabled is not False


def refuse_redaction(request):
    if _asks_for_redaction(request.redact) or _asks_for_redaction(request.options.get("redact")):
        raise MissingComponent(REDACTION_UNAVAILABLE)
