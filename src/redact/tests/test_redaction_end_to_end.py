"""Redaction through keslo-headless: the real core, runtime, worker and keychain, on PDFs made
here. The timeouts are bounds against a hang, not speed checks."""

import os
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "lib", "tests"))
import personal_data as pd  # noqa: E402
from headless_driver import CommandError, Headless, home_fixture  # noqa: E402

RUN_TIMEOUT = 300
NOT_BUILT = "built into this version yet."


home = home_fixture()


@pytest.fixture
def app(home):
    a = Headless(home.env())
    yield a
    assert a.quit() == 0


redact = pd.redact_everything


def extract(app, paths, redact_settings):
    app.call("add_paths", tool="extract", paths=[str(p) for p in paths])
    app.call("set_settings", tool="extract", settings={"redact": redact_settings})
    app.call("start", tool="extract")
    return app.wait_idle("extract", RUN_TIMEOUT)["extract"]["jobs"]


def call_or_skip(app, cmd, **args):
    try:
        return app.call(cmd, **args)
    except CommandError as e:
        if str(e).endswith(NOT_BUILT):
            pytest.skip(f"{cmd} answers that it is not built into this version yet")
        raise


def pdftotext(path):
    return subprocess.run(["pdftotext", "-q", "-enc", "UTF-8", str(path), "-"],
                          capture_output=True, check=True).stdout.decode()


def test_extract_with_labels_and_masks_leaves_no_value(home, app):
    source = pd.personal_pdf(os.path.join(home.path, "client.pdf"), pages=2)
    partial = {"card", "email", "dob"}
    jobs = extract(app, [source], redact(**{c: "partial" for c in partial}))
    job = jobs[0]
    assert job["status"] == "done", job
    text = open(job["output"], encoding="utf-8").read()
    for category, _, value, label, masked in pd.VALUES:
        for part in value.split("\n"):
            assert part not in text
        assert (masked if category in partial else label) in text
    assert job["message"] == f"{len(pd.VALUES)} items redacted"
    log = job["extra"]["redactionLog"]
    assert sum(i["count"] for i in log["items"]) == job["extra"]["redactedCount"] == len(pd.VALUES)
    assert job["extra"]["unreadPages"] == 0 and log["pageCount"] == 2
    lines = app.call("job_log", tool="extract", id=job["id"])
    shown = repr(job["extra"]) + "\n".join(lines)
    for _, _, value, _, masked in pd.VALUES:
        for part in value.split("\n") + [masked]:
            assert part not in shown or part.startswith("[")


def test_the_redaction_log_of_an_extraction_holds_no_value(home, app):
    source = pd.personal_pdf(os.path.join(home.path, "client.pdf"), pages=2)
    job = extract(app, [source], redact())[0]
    assert job["status"] == "done", job
    report = os.path.join(home.path, "Redaction log.pdf")
    assert call_or_skip(app, "save_redaction_report", tool="extract", ids=[job["id"]],
                        path=report, when="today") == 1
    logged = pdftotext(report)
    for _, _, value, _, _ in pd.VALUES:
        assert value.split("\n")[0] not in logged


def test_codes_round_trip_to_the_unredacted_text(home, app):
    os.makedirs(os.path.join(home.path, "a"))
    first = pd.personal_pdf(os.path.join(home.path, "a", "first.pdf"), pages=2, seed=1)
    second = pd.personal_pdf(os.path.join(home.path, "a", "second.pdf"), pages=3, seed=2)
    plain_dir = os.path.join(home.path, "plain")
    matter = call_or_skip(app, "matter_create", name="Rao 2024")
    jobs = extract(app, [first], redact(style="codes", matter=matter["id"]))
    assert jobs[0]["status"] == "done", jobs[0]
    coded = open(jobs[0]["output"], encoding="utf-8").read()
    for _, _, value, _, _ in pd.VALUES:
        assert value.split("\n")[0] not in coded
    assert "Client_A" in coded and "Card_1" in coded

    os.makedirs(plain_dir)
    app.call("set_settings", tool="extract", settings={
        "redact": redact(enabled=False), "outputMode": "folder", "outputDir": plain_dir})
    app.call("retry_jobs", tool="extract", ids=[jobs[0]["id"]])
    app.call("start", tool="extract")
    plain_job = app.wait_idle("extract", RUN_TIMEOUT)["extract"]["jobs"][0]
    plain = open(plain_job["output"], encoding="utf-8").read()
    restored = app.call("restore_text", text=coded, matter=matter["id"])
    assert restored["text"] == plain and restored["unknown"] == []

    app.call("set_settings", tool="extract", settings={
        "redact": redact(style="codes", matter=matter["id"]), "outputMode": "suffix",
        "suffix": "_coded"})
    app.call("add_paths", tool="extract", paths=[second])
    app.call("start", tool="extract")
    again = [j for j in app.wait_idle("extract", RUN_TIMEOUT)["extract"]["jobs"]
             if j["input"].endswith("second.pdf")][0]
    assert again["status"] == "done", again
    recoded = open(again["output"], encoding="utf-8").read()
    for code in ("Client_A", "Account_1", "Card_1", "PAN_1", "Email_1", "Phone_1", "DOB_1",
                 "Address_1"):
        assert code in recoded
    listed = app.call("matters_list")
    assert [m["files"] for m in listed if m["id"] == matter["id"]] == [2]


def test_finding_names_pauses_the_queue_on_this_system(home):
    model = os.path.join(home.path, "name-model")
    os.makedirs(model)
    # Only the sizes count as "installed"; the worker must still refuse to run without names.
    for name, size in (("tokenizer.json", 16_331_948), ("model_int8.onnx", 349_120_924)):
        with open(os.path.join(model, name), "wb") as f:
            f.truncate(size)
    source = pd.personal_pdf(os.path.join(home.path, "client.pdf"), pages=1)
    app = Headless(home.env(VRM_NAME_MODEL_DIR=model))
    try:
        app.call("add_paths", tool="extract", paths=[source])
        app.call("set_settings", tool="extract", settings={"redact": redact(findNames=True)})
        app.call("start", tool="extract")
        sentence = ("Finding names doesn't work on this version of the system — turn off "
                    "“Find names automatically”")
        ev = app.wait_event(lambda e: e["event"] == "engine://extract/meta"
                            and e["payload"].get("fatal") == sentence, RUN_TIMEOUT)
        assert ev is not None
        snap = app.call("get_snapshot", tool="extract")
        assert snap["state"] == "paused" and snap["fatal"] == sentence
        assert [j["status"] for j in snap["jobs"]] == ["queued"]
        assert not os.path.exists(os.path.join(home.path, "client.txt"))
    finally:
        assert app.quit() == 0
