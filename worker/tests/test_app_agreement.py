"""What the worker and the app must read alike, written once in each language: the two
sources are read here and held together."""

import os
import re
import sys

from conftest import WORKER_DIR

sys.path.insert(0, WORKER_DIR)

from vrm.partial import PARTIAL_MARKER  # noqa: E402
from vrm.protocol import ExitCode  # noqa: E402

SOURCE_DIR = os.path.dirname(WORKER_DIR)


def _cpp_source(path):
    with open(os.path.join(SOURCE_DIR, path), encoding="utf-8") as f:
        return f.read()


def _cpp_enum(header, name):
    text = _cpp_source(header)
    body = re.search(r"enum class " + name + r"\b[^{]*\{(.*?)\};", text, re.S)
    assert body, f"no enum {name} in {header}"
    return {m.group(1): int(m.group(2))
            for m in re.finditer(r"^\s*(\w+)\s*=\s*(\d+)\s*,", body.group(1), re.M)}


def test_exit_codes_are_one_table():
    app = _cpp_enum("src/engine/worker_protocol.h", "WorkerCode")
    worker = {code.name: int(code) for code in ExitCode}
    assert app and app == worker


def test_partial_names_are_marked_alike():
    app = re.search(r'kPartialMarker = "([^"]+)"', _cpp_source("src/output/partial_name.h"))
    assert app and app.group(1) == PARTIAL_MARKER
