"""The rule that keeps deleting safe, the worker's copy of the app's (src/output/partial_name.h):
every temporary path carries PARTIAL_MARKER in its own name, and only such names are ever deleted
as leftovers."""

PARTIAL_MARKER = ".vrm-partial"


def is_partial_name(name):
    """Whether one path component (a file or folder name) marks a temporary."""
    return PARTIAL_MARKER in name
