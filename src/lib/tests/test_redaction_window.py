"""Redaction from the real window, on PDFs the test makes, with the real worker and the session's
keyring: an extract run with codes into a matter made in the picker and restored; and an extract
run with labels whose review saves the PDF log. Needs DISPLAY and a session bus with a keyring
(scripts/with-test-services)."""

import json
import os
import re
import shutil
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import e2e_pdfs  # noqa: E402
from window_driver import (HAS_SERVICES, open_window, press_start, rows,  # noqa: E402
                           snapshot, wait_for, KEYS)

pytestmark = pytest.mark.skipif(not HAS_SERVICES,
                                reason="needs an X display and a session bus (scripts/with-test-services)")

PANEL = "#screen-extract .settings-panel"
RESTORE = "#screen-restore"
NAME = "Jane Quill"
EMAIL = "jane.quill@example.com"
PHONE = "+91 98765 43210"


def add_files(w, tool, paths):
    w.js("window.__KESLO__.test.answerDialogs([%s])" % json.dumps(paths))
    w.click(f"#screen-{tool} .drop-zone .btn-primary")
    wait_for(lambda: len(rows(w, tool)) == len(paths), what="the added files")


def choose(w, select, value):
    """Picks an entry of a select the way a user does: a click on the option."""
    w.click(f'{select} option[value="{value}"]')
    wait_for(lambda: w.js(f"document.querySelector('{select}') && document.querySelector('{select}').value === '{value}'"),
             what=f"{value} chosen in {select}")


def text(w, css):
    return w.js(f"(document.querySelector({json.dumps(css)}) || {{}}).textContent")


def invoke(w, cmd, **args):
    return w.js(f"window.__KESLO__.invoke({json.dumps(cmd)}, {json.dumps(args)})")


def wait_done(w, tool, count):
    wait_for(lambda: [r["status"] for r in rows(w, tool)] == ["done"] * count, timeout=240, interval=0.5,
             what=f"{count} done on {tool}")


def test_round_trip_codes_in_a_new_matter_restore_and_forget(home, tmp_path):
    docs = tmp_path / "docs"
    docs.mkdir()
    letter = e2e_pdfs.pages_pdf(docs / "letter.pdf", [[
        "Dear client,", f"this concerns {NAME} and her account.", f"Write to {EMAIL} with questions.",
        "Kind regards"]])

    with open_window(home) as w:
        w.click('.nav-item[data-screen="extract"]')
        add_files(w, "extract", [letter])
        w.click("#extract-redact-enabled")
        wait_for(lambda: w.js("!!document.querySelector('#extract-redact-style')"), what="the Privacy fields")
        choose(w, "#extract-redact-style", "codes")
        wait_for(lambda: w.js("!!document.querySelector('#extract-redact-matter option[value=\"new\"]') && "
                              "document.querySelector('#extract-redact-matter option[value=\"\"]').textContent === 'Choose a matter'"),
                 what="the matter list")
        w.click('#extract-redact-matter option[value="new"]')
        field = f'{PANEL} [aria-label="Name of the new matter"]'
        wait_for(lambda: w.js(f"document.activeElement === document.querySelector('{field}')"), what="the focused field")
        w.send_keys(field, "Quill 2025" + KEYS["enter"])
        wait_for(lambda: w.js("(() => { const s = document.querySelector('#extract-redact-matter');"
                              " const o = s && s.tagName === 'SELECT' && s.options[s.selectedIndex];"
                              " return Boolean(s && s.value && o && o.textContent === 'Quill 2025'); })()"),
                 what="the new matter chosen")
        matters = invoke(w, "matters_list")
        assert [m["name"] for m in matters] == ["Quill 2025"]
        w.send_keys("#extract-redact-terms", NAME)

        # This build's name finder cannot run: pressing Download shows the core's sentence under
        # the control, and nothing else changes.
        download = f"{PANEL} .name-finder-download"
        wait_for(lambda: w.js(f"!!document.querySelector('{download}')"), what="the name finder")
        assert text(w, download) == "Download (365 MB)"
        w.click(download)
        note = f"{PANEL} .name-finder .error-text"
        wait_for(lambda: w.js(f"!!document.querySelector('{note}')"), timeout=60, what="the name finder's sentence")
        assert text(w, note) == "Finding names doesn't work on this version of the system"
        assert text(w, download) == "Download (365 MB)"
        assert not w.js(f"!!document.querySelector('{PANEL} .name-finder input')")
        w.run(f"""const body = document.querySelector('{PANEL} .panel-body');
            const section = body.querySelector('.privacy').closest('.panel-section');
            body.scrollTop += section.getBoundingClientRect().top - body.getBoundingClientRect().top - 4;
            done(true);""")
        w.save_screenshot("privacy-codes")

        press_start(w, "extract")
        wait_done(w, "extract", 1)
        settings = snapshot(w, "extract")["settings"]["redact"]
        assert (settings["style"], settings["matter"], settings["terms"], settings["findNames"]) == \
            ("codes", matters[0]["id"], [NAME], False)
        output = snapshot(w, "extract")["jobs"][0]["output"]
        with open(output, encoding="utf-8") as f:
            coded = f.read()
        assert NAME not in coded and EMAIL not in coded
        assert "Client_A" in coded and "Email_1" in coded
        cell = text(w, '#screen-extract .row [data-column="redacted"] .cell-link')
        assert cell == "2 hidden"

        # Pasted into Restore with "Find the matter" (the screen lists matters as it was made,
        # so the page is loaded again to show the new one).
        w.request("POST", w._s("/refresh"), {})
        wait_for(lambda: w.run("done(document.body.dataset.ready === 'true')"), what="the reloaded page")
        w.click('.nav-item[data-screen="restore"]')
        wait_for(lambda: w.js(f"!!document.querySelector('{RESTORE} .matter-row')"), what="the matter's row")
        assert text(w, f"{RESTORE} select option:checked") == "Find the matter"
        w.send_keys(f"{RESTORE} textarea", "Summary: Client_A can be reached at Email_1.")
        w.click(f"{RESTORE} .restore-action")
        wait_for(lambda: w.js(f"!!document.querySelector('{RESTORE} .result-panel')"), what="the result")
        assert text(w, f"{RESTORE} .restored-text") == f"Summary: {NAME} can be reached at {EMAIL}."
        marks = w.run(f"""done(Array.from(document.querySelectorAll('{RESTORE} .restored-text mark'),
            m => [m.dataset.mark, m.textContent, m.title]));""")
        assert marks == [["value", NAME, "Client_A"], ["value", EMAIL, "Email_1"]]
        w.save_screenshot("round-trip-restored")

        # Forgotten, the same answer gives the core's sentence.
        w.js("window.__KESLO__.test.answerDialogs([true])")
        w.click(f"{RESTORE} .matter-row .btn")
        wait_for(lambda: w.js(f"!!document.querySelector('{RESTORE} .matters-empty')"), what="the list without it")
        w.click(f"{RESTORE} .restore-action")
        wait_for(lambda: w.js(f"!!document.querySelector('{RESTORE} .restore-error')"), what="the refusal")
        assert text(w, f"{RESTORE} .restore-error") == "No saved matter has these codes"

        # The forgotten matter: the picker, shown again, warns.
        w.click('.nav-item[data-screen="extract"]')
        wait_for(lambda: w.js(f"[...document.querySelectorAll('{PANEL} .matter-picker .warn-text')]"
                              ".some(e => e.textContent === 'The chosen matter was deleted. Choose another.')"),
                 what="the deleted-matter warning")
        log = w.log.name
    with open(log, encoding="utf-8", errors="replace") as f:
        output = f.read()
    assert NAME not in output and EMAIL not in output, "a hidden value reached the console"


def test_review_and_pdf_log_of_an_extract_run(home, tmp_path):
    docs = tmp_path / "docs"
    docs.mkdir()
    first = e2e_pdfs.pages_pdf(docs / "intake notes.pdf", [
        [f"Client: {NAME}", f"Email: {EMAIL}"],
        ["Second page", f"Phone: {PHONE}", f"Copy to {EMAIL}"]])
    second = e2e_pdfs.pages_pdf(docs / "meeting agenda.pdf", [["Agenda", "1. Budget", "2. Schedule"]])
    saved = str(tmp_path / "logs" / "Redaction log.pdf")
    os.makedirs(os.path.dirname(saved))

    with open_window(home) as w:
        w.click('.nav-item[data-screen="extract"]')
        add_files(w, "extract", [first, second])
        w.click("#extract-redact-enabled")
        wait_for(lambda: w.js("!!document.querySelector('#extract-redact-terms')"), what="the Privacy fields")
        w.send_keys("#extract-redact-terms", NAME)
        press_start(w, "extract")
        wait_done(w, "extract", 2)

        jobs = {os.path.basename(j["input"]): j for j in snapshot(w, "extract")["jobs"]}
        log = jobs["intake notes.pdf"]["extra"]["redactionLog"]
        # The review reads the page counts inside the log.
        assert log["pageCount"] == 2 and log["unreadPages"] == 0
        with open(jobs["intake notes.pdf"]["output"], encoding="utf-8") as f:
            content = f.read()
        assert NAME not in content and EMAIL not in content and "98765" not in content

        button = "#screen-extract .review-button"
        wait_for(lambda: w.js(f"!!document.querySelector('{button}')"), what="the review button")
        assert text(w, button) == "Review redactions (2)"
        w.click(button)
        dialog = '[role="dialog"]'
        wait_for(lambda: w.js(f"!!document.querySelector('{dialog}')"), what="the review")
        assert text(w, f"{dialog} .modal-title") == "Review redactions"
        summary = text(w, f"{dialog} .review-summary")
        assert summary.startswith("2 files · 3 pages · 4 items hidden.")
        nothing = w.run(f"done(Array.from(document.querySelectorAll('{dialog} .review-banner'), b => b.textContent))")
        assert nothing == [" Nothing was found to hide in 1 file: check it yourself."]
        shown = w.run(f"done(document.querySelector('{dialog}').textContent)")
        assert NAME not in shown and EMAIL not in shown and "98765" not in shown
        w.save_screenshot("review")

        w.js("window.__KESLO__.test.answerDialogs([%s])" % json.dumps(saved))
        w.click(f"{dialog} .modal-head-actions .btn-primary")
        banner = f"{dialog} .review-outcome"
        wait_for(lambda: w.js(f"!!document.querySelector('{banner}')"), what="the saved banner")
        assert text(w, banner).startswith("Saved Redaction log.pdf.")
        w.save_screenshot("review-saved")
        w.click(f"{banner} .link")
        wait_for(lambda: home.opened(), what="the folder shown")
        assert os.path.dirname(saved) in home.opened()[0]

    log_text = e2e_pdfs.pdf_text(saved)
    flat = " ".join(log_text.split())
    assert "intake notes.pdf" in flat and "meeting agenda.pdf" in flat
    assert "2 files · 3 pages · 4 items hidden" in flat
    assert "2 pages · 4 items hidden" in flat and "1 page · 0 items hidden" in flat
    assert re.search(r"Your list of names and words 1 1 1", flat), flat
    for value in (NAME, EMAIL, "98765", "Quill"):
        assert value not in log_text
    # The saved-at time came from the page with plain spaces: the log's fonts show every letter.
    saved_at = re.search(r"Saved (.*)", log_text).group(1)
    assert "?" not in saved_at, saved_at
