"""A request that asks for redaction is refused by both text tools before anything is read or
written, so that no unredacted copy can come out of it."""

import pytest

from conftest import run_worker

MESSAGE = ("Redaction isn't available in this version yet — turn redaction off to process "
           "these files")


@pytest.mark.parametrize("tool", ["ocr", "extract"])
@pytest.mark.parametrize("where", ["top", "options"])
def test_redaction_is_refused_before_any_work(tmp_path, tool, where):
    # The input does not exist: opening it would answer code 2, not 3.
    output = tmp_path / "out.vrm-partial"
    scratch = tmp_path / "scratch.vrm-partial"
    redact = {"enabled": True, "style": "tags"}
    request = {"tool": tool, "input": str(tmp_path / "missing.pdf"), "output": str(output),
               "options": {"sidecar": str(tmp_path / "side.txt")},
               "scratch": str(scratch), "redact": {"enabled": False}}
    if where == "top":
        request["redact"] = redact
    else:
        request["options"]["redact"] = redact
    result = run_worker(request)
    assert result.code == 3
    assert result.done["msg"] == MESSAGE
    assert {m["t"] for m in result.lines} <= {"log", "done"}
    assert list(tmp_path.iterdir()) == []
