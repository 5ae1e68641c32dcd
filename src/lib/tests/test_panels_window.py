"""The settings panels in the real window, on real PDFs with the real worker: Save to on Compress,
the page-range check on Split, and the advanced options across a relaunch. Needs DISPLAY and a
session bus (scripts/with-test-services)."""

import json
import os
import shutil
import sys
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import e2e_pdfs  # noqa: E402
from window_driver import HAS_SERVICES, open_window, press_start, snapshot, wait_for  # noqa: E402

pytestmark = pytest.mark.skipif(not HAS_SERVICES, reason="needs an X display and a session bus "
                                "(scripts/with-test-services)")

TOOLS = ("ocr", "merge", "split", "compress", "extract")


def listed(w, tool):
    return w.js(f"document.querySelectorAll('#screen-{tool} .row').length")


def finished(w, tool, count):
    """The tool's snapshot once `count` jobs are done and the queue is idle."""
    def check():
        snap = snapshot(w, tool)
        done = [j for j in snap["jobs"] if j["status"] == "done"]
        return snap if snap["state"] == "idle" and len(done) == count else None
    return wait_for(check, timeout=300, interval=0.5, what=f"{count} {tool} jobs done")


def checked(w, css):
    return w.js(f"document.querySelector('{css}').checked")


def shown(w, css):
    """Waits for an element that the page draws on a coming frame."""
    wait_for(lambda: w.js(f"!!document.querySelector('{css}')"), what=css)


def test_compress_saves_where_the_panel_says(home, tmp_path):
    src = tmp_path / "in"
    src.mkdir()
    # Heavy scans, so that the panel shows its locked note while they run.
    first = [e2e_pdfs.image_pdf(src / f"scan-{i}.pdf", pages=2, seed=i) for i in range(4)]
    later = [e2e_pdfs.text_pdf(src / f"text-{i}.pdf", pages=1) for i in range(2)]
    out = tmp_path / "out"
    out.mkdir()
    with open_window(home) as w:
        w.click('.nav-item[data-screen="compress"]')
        w.js("window.__KESLO__.test.drop(%s)" % json.dumps(first))
        wait_for(lambda: listed(w, "compress") == 4, what="the scans listed")
        # One file at a time, so that the scans run long enough to see the note.
        w.click("#screen-compress .advanced-toggle")
        shown(w, "#compress-parallelFiles")
        w.type_into("#compress-parallelFiles", "1")
        # A new name ending, and Start at once: the files take it, not the one before.
        w.type_into("#compress-suffix", "_small")
        press_start(w, "compress")
        wait_for(lambda: w.js("!!document.querySelector('#screen-compress .locked-note')"), what="the locked note")
        # The note heads the panel, which the typing above scrolled down.
        w.run("document.querySelector('#screen-compress .panel-body').scrollTop = 0; done(true)")
        w.save_screenshot("panel-compress-locked")
        snap = finished(w, "compress", 4)
        assert snap["settings"]["suffix"] == "_small"
        for j in snap["jobs"]:
            stem = os.path.splitext(os.path.basename(j["input"]))[0]
            assert j["output"] == str(src / f"{stem}_small.pdf") and os.path.getsize(j["output"]) > 0
        wait_for(lambda: not w.js("!!document.querySelector('#screen-compress .locked-note')"),
                 what="the note to go")

        # "Another folder": a closed dialog leaves the mode as it was.
        w.js("window.__KESLO__.test.answerDialogs([null])")
        w.click("#compress-outputMode-folder")
        time.sleep(1)
        assert checked(w, "#compress-outputMode-suffix") and not checked(w, "#compress-outputMode-folder")
        assert snapshot(w, "compress")["settings"]["outputMode"] == "suffix"
        # A chosen folder sets the mode and the folder together.
        w.js("window.__KESLO__.test.answerDialogs([%s])" % json.dumps(str(out)))
        w.click("#compress-outputMode-folder")
        wait_for(lambda: w.js("(document.querySelector('#compress-outputDir') || {}).textContent") == str(out),
                 what="the folder shown")
        assert w.js("document.querySelector('#compress-outputDir').title") == str(out)
        w.save_screenshot("panel-compress-folder")
        w.js("window.__KESLO__.test.drop(%s)" % json.dumps(later))
        wait_for(lambda: listed(w, "compress") == 6, what="the text files listed")
        press_start(w, "compress")
        snap = finished(w, "compress", 6)
        assert snap["settings"]["outputMode"] == "folder" and snap["settings"]["outputDir"] == str(out)
        placed = {os.path.basename(j["input"]): j["output"] for j in snap["jobs"]}
        for path in later:
            output = placed[os.path.basename(path)]
            assert os.path.dirname(output) == str(out) and os.path.getsize(output) > 0


def test_split_checks_its_ranges_and_cuts_by_them(home, tmp_path):
    doc = e2e_pdfs.text_pdf(tmp_path / "report.pdf", pages=6)
    with open_window(home) as w:
        w.click('.nav-item[data-screen="split"]')
        w.js("window.__KESLO__.test.drop(%s)" % json.dumps([doc]))
        wait_for(lambda: listed(w, "split") == 1, what="the file listed")
        w.click("#split-mode-ranges")
        shown(w, "#split-ranges-line")
        bad = "2-x"
        refusal = w.js("window.__KESLO__.invoke('validate_ranges', {ranges: '%s'}).then(n => ({n}), e => ({e}))" % bad)
        assert "e" in refusal and refusal["e"], refusal
        w.type_into("#split-ranges", bad)
        wait_for(lambda: w.text("#split-ranges-line") == refusal["e"], what="the parser's sentence")
        assert w.js("document.querySelector('#split-ranges').getAttribute('aria-invalid')") == "true"
        w.save_screenshot("panel-split-refused")
        w.type_into("#split-ranges", "1-2, 4-")
        wait_for(lambda: w.text("#split-ranges-line").startswith("2 files per PDF."), what="the count")
        assert w.js("document.querySelector('#split-ranges').getAttribute('aria-invalid')") is None
        assert w.js("document.querySelector('#screen-split .split-preview').textContent") == \
            "report_01.pdf … report_02.pdf"
        press_start(w, "split")
        snap = finished(w, "split", 1)
        parts = [os.path.join(tmp_path, f"report_0{n}.pdf") for n in (1, 2)]
        assert [e2e_pdfs.page_count(p) for p in parts] == [2, 3]
        text = e2e_pdfs.pdf_text(parts[1])
        assert "PAGE-4" in text and "PAGE-6" in text and "PAGE-3" not in text
        assert snap["jobs"][0]["outputs"] == parts


def test_the_advanced_options_stay_open_after_a_relaunch(home):
    with open_window(home) as w:
        for tool in TOOLS:
            w.click(f'.nav-item[data-screen="{tool}"]')
            shown(w, f"#screen-{tool} .advanced-toggle")
            assert not w.js(f"!!document.querySelector('#{tool}-parallelFiles')")
            w.save_screenshot(f"panel-{tool}")
        w.click("#screen-extract .advanced-toggle")
        wait_for(lambda: w.js("!!document.querySelector('#extract-parallelFiles')"), what="the advanced options")
    with open_window(home) as w:
        assert w.js("localStorage.getItem('vrm.settings.advanced')") == "1"
        for tool in TOOLS:
            w.click(f'.nav-item[data-screen="{tool}"]')
            wait_for(lambda: w.js(f"!!document.querySelector('#{tool}-parallelFiles')"), what=f"{tool}'s advanced options")
            w.run(f"document.querySelector('#screen-{tool} .panel-body').scrollTop = 1e6; done(true)")
            w.save_screenshot(f"panel-{tool}-advanced")
        # A narrow window: the panel floats over the list.
        w.request("POST", w._s("/window/rect"), {"width": 1000, "height": 700})
        w.click('.nav-item[data-screen="ocr"]')
        wait_for(lambda: w.js("getComputedStyle(document.querySelector('#screen-ocr .settings-panel')).position")
                 == "absolute", what="the floating panel")
        w.save_screenshot("panel-narrow")
