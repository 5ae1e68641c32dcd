"""The merge screen in the real window: a group's editor with real page counts, reordered by a
button and by a real pointer drag, its output chosen through Save as…, and per-folder groups in
the side panel; the merged PDFs are read back with pdftotext. Needs DISPLAY and a session bus
(scripts/with-test-services)."""

import json
import os
import shutil
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import e2e_pdfs  # noqa: E402
from window_driver import HAS_SERVICES, open_window, wait_for  # noqa: E402

pytestmark = pytest.mark.skipif(
    not HAS_SERVICES or not shutil.which("pdftotext"),
    reason="needs an X display, a session bus (scripts/with-test-services) and pdftotext")

S = "#screen-merge"


def editor(w):
    """What the editor shows: its files in order, their counts, the header and output lines."""
    return w.run("""
        const e = document.querySelector('#screen-merge .merge-editor');
        done(e && {
            place: e.closest('.side-panel') ? 'side' : 'list',
            paths: Array.from(e.querySelectorAll('.merge-row'), r => r.dataset.path),
            counts: Array.from(e.querySelectorAll('.merge-count'), c => c.textContent),
            name: e.querySelector('.merge-name').textContent,
            sub: e.querySelector('.merge-sub').textContent,
            output: e.querySelector('.merge-output').textContent});""")


def groups(w):
    return w.js("window.__KESLO__.invoke('get_snapshot', {tool: 'merge'})")["jobs"]


def markers(path):
    """The page markers of a PDF, in page order."""
    text = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True, check=True).stdout
    return [word for word in text.split() if "-" in word and word.split("-")[0].isupper()]


def row_point(w, index):
    """The middle of a row's file name, in viewport pixels."""
    return w.run("""
        const r = document.querySelectorAll('#screen-merge .merge-row')[arguments[0]]
            .querySelector('.merge-file').getBoundingClientRect();
        done([Math.round(r.left + 30), Math.round(r.top + r.height / 2)]);""", index)


def pointer(w, actions):
    w.request("POST", w._s("/actions"), {"actions": [
        {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": actions}]})


def drag_row(w, start, over, screenshot=None):
    """A real pointer drag from one row onto another, in steps; the pointer goes up only after
    the drop line was seen (and, if asked, shot)."""
    (x0, y0), (x1, y1) = row_point(w, start), row_point(w, over)
    y1 += 8 if over > start else -8
    steps = [{"type": "pointerMove", "origin": "viewport", "duration": 30,
              "x": x0 + (x1 - x0) * i // 8, "y": y0 + (y1 - y0) * i // 8} for i in range(1, 9)]
    pointer(w, [{"type": "pointerMove", "origin": "viewport", "x": x0, "y": y0},
                {"type": "pointerDown", "button": 0}] + steps)
    side = "before" if over < start else "after"
    wait_for(lambda: w.js(f"!!document.querySelectorAll('{S} .merge-row')[{over}].querySelector('.drop-line.drop-{side}')"),
             what="the drop line")
    if screenshot:
        w.save_screenshot(screenshot)
    pointer(w, [{"type": "pointerUp", "button": 0}])
    w.request("DELETE", w._s("/actions"))


def press_start(w):
    wait_for(lambda: w.js(f"!document.querySelector('{S} .primary-action').disabled"), what="Start to be enabled")
    w.click(f"{S} .primary-action")


def test_a_merge_group_edited_in_the_window(home, tmp_path):
    folder = tmp_path / "in"
    folder.mkdir()
    a = e2e_pdfs.text_pdf(folder / "a.pdf", pages=1, lines=2, marker="ALPHA")
    b = e2e_pdfs.text_pdf(folder / "b.pdf", pages=2, lines=2, marker="BRAVO")
    c = e2e_pdfs.text_pdf(folder / "c.pdf", pages=3, lines=2, marker="CHARLIE")
    out = tmp_path / "out"
    out.mkdir()
    target = str(out / "All of it.pdf")

    with open_window(home) as w:
        w.click('.nav-item[data-screen="merge"]')
        w.js("window.__KESLO__.test.drop(%s)" % json.dumps([c, a, b]))
        # One group of loose files: its editor takes the list's place, with the real counts.
        wait_for(lambda: (editor(w) or {}).get("counts") == ["1", "2", "3"], what="the page counts")
        shown = editor(w)
        assert shown["place"] == "list" and shown["paths"] == [a, b, c]
        assert shown["name"] == "Merged"
        assert shown["sub"].startswith("3 files · 6 pages · ")
        assert shown["output"] == "Saves as Merged.pdf next to the first file"
        w.save_screenshot("merge-editor-list")

        w.click(f"{S} .merge-row:nth-child(1) [data-action='down']")
        wait_for(lambda: groups(w)[0]["inputs"] == [b, a, c], what="Move down in the core")
        drag_row(w, 2, 0, screenshot="merge-editor-dragging")
        wait_for(lambda: groups(w)[0]["inputs"] == [c, b, a], what="the drag in the core")
        assert editor(w)["paths"] == [c, b, a]

        w.js("window.__KESLO__.test.answerDialogs(%s)" % json.dumps([target]))
        w.click(f"{S} [data-merge='save']")
        wait_for(lambda: editor(w)["output"] == f"Saves to {target} use default", what="the chosen output")
        assert groups(w)[0]["target"] == target

        press_start(w)
        wait_for(lambda: groups(w) and groups(w)[0]["status"] == "done", timeout=180, what="the merge")
        assert markers(target) == ["CHARLIE-1", "CHARLIE-2", "CHARLIE-3", "BRAVO-1", "BRAVO-2", "ALPHA-1"]

        # One PDF per added folder: two folders give two groups, each merged beside its folder.
        clear_all = f"{S} .toolbar [title='Remove every file that is not being processed']"
        # The page may hear of the finished group a moment after the core says so.
        wait_for(lambda: w.js(f"!document.querySelector(\"{clear_all}\").disabled"),
                 what="Clear all to be enabled")
        w.click(clear_all)
        wait_for(lambda: not groups(w), what="the list cleared")
        settings = w.js("window.__KESLO__.invoke('get_snapshot', {tool: 'merge'})")["settings"]
        w.js("window.__KESLO__.invoke('set_settings', {tool: 'merge', settings: %s})"
             % json.dumps({**settings, "grouping": "per_folder"}))
        made = {}
        for name, marker, pages in (("Invoices", "INVOICE", (2, 1)), ("Contracts", "CONTRACT", (1, 1))):
            d = tmp_path / name
            d.mkdir()
            made[name] = [e2e_pdfs.text_pdf(d / f"{marker.lower()}-{i}.pdf", pages=n, lines=2, marker=f"{marker}{i}")
                          for i, n in enumerate(pages, 1)]
        w.js("window.__KESLO__.test.drop(%s)" % json.dumps([str(tmp_path / "Invoices"), str(tmp_path / "Contracts")]))
        wait_for(lambda: w.js(f"document.querySelectorAll('{S} .row').length") == 2, what="two groups in the table")
        assert w.text(f"{S} .side-panel") == "Select a merge to see and reorder its files."
        by_name = {j["name"]: j["id"] for j in groups(w)}
        assert set(by_name) == {"Invoices", "Contracts"}
        w.click(f"{S} .row[data-job-id='{by_name['Invoices']}'] .file-name")
        wait_for(lambda: (editor(w) or {}).get("counts") == ["2", "1"], what="the side panel's editor")
        shown = editor(w)
        assert shown["place"] == "side" and shown["paths"] == made["Invoices"]
        assert shown["output"] == "Saves as Invoices.pdf next to the folder"
        w.save_screenshot("merge-editor-side")
        w.click(f"{S} .row[data-job-id='{by_name['Contracts']}'] .file-name")
        wait_for(lambda: w.js(f"!!document.querySelector('{S} .side-panel .merge-hint')"), what="the hint for two")

        press_start(w)
        wait_for(lambda: all(j["status"] == "done" for j in groups(w)), timeout=180, what="both merges")
        assert markers(str(tmp_path / "Invoices.pdf")) == ["INVOICE1-1", "INVOICE1-2", "INVOICE2-1"]
        assert markers(str(tmp_path / "Contracts.pdf")) == ["CONTRACT1-1", "CONTRACT2-1"]
