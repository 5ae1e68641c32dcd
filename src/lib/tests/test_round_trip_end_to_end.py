"""The AI round trip end to end through keslo-headless, with the session's real keyring: a matter
is created, code-style extract jobs run on a scripted worker that extends the mapping it gets,
a coded answer is restored and saved, a worker that changes a stored code fails its job without
placing the output, and the matter is forgotten."""

import json
import os
import stat
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless_driver import RUNTIME, CommandError, Headless, home_fixture, data_dir  # noqa: E402

# Gives each value of its input's line one code, reusing the codes the matter already has, and
# writes the coded text. "CHANGE" in the input gives a stored code another value instead.
WORKER = r'''import json, os, sys
req = json.loads(sys.stdin.buffer.read())
log = os.environ["KESLO_E2E_DIR"]
name = os.path.basename(req["input"])
with open(os.path.join(log, "request-" + name + ".json"), "w") as f:
    json.dump(req, f)
mapping = req["redact"]["mapping"]
entries = mapping["entries"]
with open(req["input"], "rb") as f:
    values = f.read().decode().split("\n", 1)[1].strip().split("|")
coded = []
for value in values:
    if value == "CHANGE":
        entries[0]["value"] = "someone else"
        continue
    known = [e for e in entries if e["value"] == value]
    if known:
        entry = known[0]
    else:
        kind, word = ("names", "Client") if value[0].isalpha() and " " in value else ("govId", "PAN")
        n = sum(1 for e in entries if e["code"].startswith(word + "_")) + 1
        suffix = chr(ord("A") + n - 1) if word == "Client" else str(n)
        entry = {"code": word + "_" + suffix, "value": value, "kind": kind, "files": {}}
        entries.append(entry)
    entry["files"][name] = True
    coded.append(entry["code"])
with open(req["output"], "w") as f:
    f.write(" / ".join(coded) + "\n")
print(json.dumps({"t": "mapping", "mapping": mapping}), flush=True)
print(json.dumps({"t": "done", "code": 0, "extra": {"pageCount": 1, "pagesWithoutText": 0,
                                                      "redactedCount": len(coded)}}), flush=True)
'''


def scripted_runtime(root):
    """The bundled runtime's Python and tools with the scripted worker."""
    os.makedirs(os.path.join(root, "worker"))
    for name in ("python", "bin", "tessdata"):
        os.symlink(os.path.join(RUNTIME, name), os.path.join(root, name))
    with open(os.path.join(root, "worker", "vrm_worker.py"), "w") as f:
        f.write(WORKER)


def pdf_with_values(path, *values):
    """A file the engine takes for a PDF; its second line lists the values the worker codes."""
    with open(path, "w") as f:
        f.write("%PDF-1.4\n" + "|".join(values) + "\n")


home = home_fixture("keslo-round-trip-")


def test_codes_grow_with_each_file_restore_and_forget(home):
    runtime = os.path.join(home.path, "runtime")
    scripted_runtime(runtime)
    log = os.path.join(home.path, "log")
    docs = os.path.join(home.path, "docs")
    os.makedirs(log)
    os.makedirs(docs)
    pdf_with_values(os.path.join(docs, "a.pdf"), "Jane Doe", "ABCDE1234F")
    pdf_with_values(os.path.join(docs, "b.pdf"), "Jane Doe", "John Roe")
    pdf_with_values(os.path.join(docs, "c.pdf"), "John Roe", "CHANGE")

    app = Headless(home.env(VRM_RUNTIME_DIR=runtime, KESLO_E2E_DIR=log))
    try:
        made = app.call("matter_create", name="  Smith v Jones \t")
        assert made["name"] == "Smith v Jones" and made["kinds"] == {} and made["files"] == 0
        assert list(made) == ["id", "name", "created", "lastUsed", "kinds", "files"]
        keys = os.path.join(data_dir(home.path), "keys")
        assert stat.S_IMODE(os.stat(keys).st_mode) == 0o700
        assert stat.S_IMODE(os.stat(os.path.join(keys, made["id"] + ".bin")).st_mode) == 0o600

        settings = {"redact": {"enabled": True, "style": "codes", "matter": made["id"]}, "maxRetries": 0}
        app.call("set_settings", tool="extract", settings=settings)
        app.call("add_paths", tool="extract", paths=[os.path.join(docs, n) for n in ("a.pdf", "b.pdf", "c.pdf")])
        app.call("start", tool="extract")
        jobs = {os.path.basename(j["input"]): j for j in app.wait_idle("extract", 120)["extract"]["jobs"]}

        assert jobs["a.pdf"]["status"] == "done", jobs["a.pdf"]
        assert jobs["b.pdf"]["status"] == "done", jobs["b.pdf"]
        with open(jobs["b.pdf"]["output"]) as f:
            assert f.read() == "Client_A / Client_B\n"
        # Each request carried the matter's name and the codes of the files before it.
        requests = {}
        for n in ("a.pdf", "b.pdf", "c.pdf"):
            with open(os.path.join(log, "request-" + n + ".json")) as f:
                requests[n] = json.load(f)["redact"]
        assert requests["a.pdf"]["matter"] == "Smith v Jones"
        assert requests["a.pdf"]["mapping"]["entries"] == []
        assert [e["code"] for e in requests["b.pdf"]["mapping"]["entries"]] == ["Client_A", "PAN_1"]
        assert [e["code"] for e in requests["c.pdf"]["mapping"]["entries"]] == ["Client_A", "PAN_1", "Client_B"]

        bad = jobs["c.pdf"]
        assert bad["status"] == "failed" and bad["errorKind"] == "output_error", bad
        assert bad["message"] == "The codes changed while the file was processed"
        assert not [n for n in os.listdir(docs) if n.startswith("c") and n != "c.pdf"], os.listdir(docs)

        listed = app.call("matters_list")
        assert [m["id"] for m in listed] == [made["id"]]
        assert listed[0]["kinds"] == {"govId": 1, "names": 2} and listed[0]["files"] == 2
        assert listed[0]["lastUsed"] >= made["lastUsed"] and listed[0]["created"] == made["created"]

        answer = "Dear client-a, PAN 1 is on file; the Client_Bs agree. PAN_7 is new."
        restored = app.call("restore_text", text=answer, matter=None)
        assert restored["text"] == "Dear Jane Doe, ABCDE1234F is on file; the John Roes agree. PAN_7 is new."
        assert restored["restored"] == 3 and restored["unknown"] == ["PAN_7"]
        assert restored["matter"]["id"] == made["id"]
        assert [(p["type"], p["text"]) for p in restored["pieces"]] == [
            ("text", "Dear "), ("value", "Jane Doe"), ("text", ", "), ("value", "ABCDE1234F"),
            ("text", " is on file; the "), ("value", "John Roe"), ("text", "s"), ("text", " agree. "),
            ("unknown", "PAN_7"), ("text", " is new.")]
        assert app.call("restore_text", text=answer, matter=made["id"])["text"] == restored["text"]
        saved = os.path.join(home.path, "Restored.txt")
        assert app.call("restore_save", path=saved, text=restored["text"]) is None
        with open(saved, encoding="utf-8") as f:
            assert f.read() == restored["text"]

        assert app.call("matter_forget", id=made["id"]) is None
        assert app.call("matters_list") == []
        with pytest.raises(CommandError, match="No saved matter has these codes"):
            app.call("restore_text", text=answer)
        with pytest.raises(CommandError, match="This matter no longer exists"):
            app.call("restore_text", text=answer, matter=made["id"])
    finally:
        assert app.quit() == 0
