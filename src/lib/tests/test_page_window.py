"""The page in the real window: the embedded page under its policy, and whole jobs done from the
window alone on real PDFs with the real worker. Needs DISPLAY and a session bus
(scripts/with-test-services)."""

import json
import os
import shutil
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "worker", "tests"))
import e2e_pdfs  # noqa: E402
import pdfs as worker_pdfs  # noqa: E402
from window_driver import (CSP, HAS_SERVICES, app_processes, open_window,  # noqa: E402
                           press_start, rows, segment_counts, snapshot, wait_for, worker_processes)

pytestmark = pytest.mark.skipif(
    not HAS_SERVICES or not shutil.which("xdotool"),
    reason="needs an X display, a session bus (scripts/with-test-services) and xdotool")

TOOLS = ("ocr", "merge", "split", "compress", "extract")


def record_toasts(w):
    """Keeps every toast's text as it appears, since each leaves after 5 s."""
    w.run("""
        window.__toasts = [];
        new MutationObserver(() => {
            for (const t of document.querySelectorAll('.toast')) {
                if (!t.dataset.seen) { t.dataset.seen = '1'; window.__toasts.push(t.textContent); }
            }
        }).observe(document.body, {childList: true, subtree: true});
        done(true);""")


def toasts(w):
    return w.run("done(window.__toasts)")


def visible_screen(w):
    return w.run("done(Array.from(document.querySelectorAll('.screen')).filter(s => !s.hidden).map(s => s.id))")


def test_the_embedded_page_renders_every_screen_under_its_policy(home):
    with open_window(home) as w:
        page = w.run("""
            fetch('/index.html').then(r => r.text().then(t => done({
                csp: r.headers.get('Content-Security-Policy'), page: t,
                scripts: Array.from(document.scripts, s => s.src),
                sheets: Array.from(document.styleSheets, s => s.href)})));""")
        assert page["csp"] == CSP
        assert "<script>" not in page["page"] and "onload" not in page["page"]
        assert len(page["scripts"]) == 1 and page["scripts"][0].startswith("app://localhost/assets/index-")
        assert len(page["sheets"]) == 1 and page["sheets"][0].endswith(".css")
        assert visible_screen(w) == ["screen-ocr"]
        for tool, title in zip(TOOLS + ("restore",), ("Bulk OCR", "Merge", "Split", "Compress", "Extract text", "Restore")):
            w.click(f'.nav-item[data-screen="{tool}"]')
            assert visible_screen(w) == [f"screen-{tool}"]
            assert w.text(f"#screen-{tool} h1") == title
            w.save_screenshot(tool)
        # The fragment picks the first screen.
        w.request("POST", w._s("/url"), {"url": "app://localhost/index.html#restore"})
        w.request("POST", w._s("/refresh"), {})
        wait_for(lambda: w.run("done(document.body.dataset.ready === 'true')"), what="the reloaded page")
        assert visible_screen(w) == ["screen-restore"]
        dark = w.js("matchMedia('(prefers-color-scheme: dark)').matches")
        assert dark is False

    # A dark GTK theme darkens the page too.
    with open_window(home, env=home.env(GTK_THEME="Adwaita:dark")) as w:
        if w.js("matchMedia('(prefers-color-scheme: dark)').matches"):
            w.save_screenshot("compress-dark-empty")
            for tool in TOOLS + ("restore",):
                w.click(f'.nav-item[data-screen="{tool}"]')
                w.save_screenshot(f"{tool}-dark")


TRICKY = ["it's \"quoted\".pdf", "back\\slash.pdf", "Zürich – März 2024.pdf", "line\u2028sep.pdf",
          "<img src=x onerror=alert(1)>.pdf"]


def test_a_whole_compress_run_from_the_window(home, tmp_path):
    folder = tmp_path / "in"
    folder.mkdir()
    # A few heavy scans first, so that there is work in flight to pause and to stop.
    paths = [e2e_pdfs.image_pdf(folder / f"heavy-{i}.pdf", pages=3, seed=i) for i in range(6)]
    for i in range(290):
        paths.append(e2e_pdfs.text_pdf(folder / f"doc-{i:03d}.pdf", pages=1, lines=3, seed=i))
    for name in TRICKY:
        paths.append(e2e_pdfs.text_pdf(folder / name, pages=1, lines=3))
    picked = [e2e_pdfs.text_pdf(tmp_path / "picked-1.pdf", pages=1, lines=3),
              e2e_pdfs.text_pdf(tmp_path / "picked-2.pdf", pages=1, lines=3)]
    good = str(tmp_path / "good.pdf")
    worker_pdfs.text_pdf(good, 2)
    encrypted = worker_pdfs.encrypt(good, str(tmp_path / "locked.pdf"))
    truncated = worker_pdfs.truncate(good, str(tmp_path / "cut.pdf"))
    total = len(paths) + len(picked) + 2

    with open_window(home) as w:
        w.click('.nav-item[data-screen="compress"]')
        record_toasts(w)
        w.js("window.__KESLO__.test.answerDialogs([%s])" % json.dumps(picked))
        w.click("#screen-compress .drop-zone .btn-primary")
        wait_for(lambda: segment_counts(w, "compress").get("all") == 2, what="the added files")
        w.js("window.__KESLO__.test.drop(%s)" % json.dumps(paths + [encrypted, truncated]))
        wait_for(lambda: segment_counts(w, "compress").get("all") == total, timeout=120, what="all files listed")
        # Names exactly as on disk, found through the name filter, and never taken as markup.
        for needle, name in zip(("quoted", "slash", "Zürich", "sep", "onerror"), TRICKY):
            w.type_into("#screen-compress .search", needle)
            wait_for(lambda: [r["name"] for r in rows(w, "compress")] == [name], what=f"the row of {name!r}")
        w.type_into("#screen-compress .search", "")
        wait_for(lambda: len(rows(w, "compress")) > 5, what="the whole list again")
        assert w.js("document.querySelectorAll('img').length") == 0

        w.click("#screen-compress .advanced-toggle")
        w.type_into("#compress-parallelFiles", "3")
        press_start(w, "compress")
        # The files in flight, wherever they are in the list: Processing shows them.
        w.click('#screen-compress [data-filter="active"]')
        wait_for(lambda: w.js("!!document.querySelector('#screen-compress .row .chip[data-status=\"running\"]') && "
                              "!!document.querySelector('#screen-compress .row .row-bar:not([hidden])')"),
                 what="a running row")
        assert snapshot(w, "compress")["settings"]["parallelFiles"] == 3
        w.save_screenshot("compress-running")
        w.click('#screen-compress [data-filter="all"]')
        w.save_screenshot("compress-running-all")

        # Pause: rows show Paused and nothing moves on; Resume goes on.
        w.click("#screen-compress .primary-action")
        wait_for(lambda: w.text("#screen-compress .primary-action") == "Resume", what="the paused state")
        w.click('#screen-compress [data-filter="active"]')
        wait_for(lambda: rows(w, "compress") and {r["status"] for r in rows(w, "compress")} == {"paused"},
                 what="the running files paused")

        bars = w.run("done(Array.from(document.querySelectorAll('#screen-compress .row-bar'), b => b.getAttribute('aria-valuenow')))")
        finished = segment_counts(w, "compress")
        # Nothing can move on: every worker process and what it started is stopped.
        (app,) = app_processes(home.data)
        wait_for(lambda: (lambda procs: procs and set(procs.values()) <= {"T", "t"})(worker_processes(app)),
                 what="every worker stopped")
        assert segment_counts(w, "compress") == finished
        assert w.run("done(Array.from(document.querySelectorAll('#screen-compress .row-bar'), b => b.getAttribute('aria-valuenow')))") == bars
        w.save_screenshot("compress-paused")
        w.click('#screen-compress [data-filter="all"]')
        w.click("#screen-compress .primary-action")
        wait_for(lambda: w.text("#screen-compress .primary-action") == "Pause", what="running again")
        wait_for(lambda: segment_counts(w, "compress")["done"] > finished["done"] or
                 segment_counts(w, "compress")["active"] > 0, timeout=120, what="progress again")

        # Stop: the running files go back to the queue.
        running = [j["id"] for j in snapshot(w, "compress")["jobs"] if j["status"] == "running"]
        w.click("#screen-compress .toolbar [title^='Stop processing']")
        wait_for(lambda: w.text("#screen-compress .primary-action") == "Start", what="stopped")
        wait_for(lambda: segment_counts(w, "compress")["active"] == 0, what="no running file")
        assert segment_counts(w, "compress")["queued"] > 0
        stopped = {j["id"]: j["status"] for j in snapshot(w, "compress")["jobs"]}
        assert {stopped[i] for i in running} <= {"queued", "done"}
        assert "queued" in {stopped[i] for i in running}

        w.click("#screen-compress .primary-action")
        wait_for(lambda: segment_counts(w, "compress")["queued"] + segment_counts(w, "compress")["active"] == 0,
                 timeout=600, interval=0.5, what="the whole queue")
        wait_for(lambda: any(t.startswith("Queue finished") for t in toasts(w)), what="the finished toast")
        counts = segment_counts(w, "compress")
        assert counts["failed"] == 2
        assert f"Queue finished — {counts['done']} done, 2 failed" in toasts(w)
        w.save_screenshot("compress-finished")

        # The failures carry the core's messages; the filter counts them; the log shows why.
        snap = {j["id"]: j for j in snapshot(w, "compress")["jobs"]}
        w.click('#screen-compress [data-filter="failed"]')
        failed = rows(w, "compress")
        assert sorted(r["name"] for r in failed) == ["cut.pdf", "locked.pdf"]
        for r in failed:
            assert r["status"] == "failed" and r["message"] == snap[r["id"]]["message"] and r["message"]
        w.click(f'#screen-compress .row[data-job-id="{failed[0]["id"]}"] [data-action="log"]')
        wait_for(lambda: w.js("document.querySelectorAll('.log-view .log-line').length > 0"), what="the log")
        lines = w.run("done(Array.from(document.querySelectorAll('.log-view .log-line'), l => [l.className, l.textContent]))")
        assert any(c.endswith("log-heading") and t.startswith("── attempt 1:") for c, t in lines)
        assert any(c.endswith("log-error") for c, t in lines)
        w.save_screenshot("compress-log")
        w.press("escape")
        wait_for(lambda: not w.js("!!document.querySelector('.log-view')"), what="the log to close")

        before = {j: snap[j]["finishedAt"] for j in (r["id"] for r in failed)}
        w.click('#screen-compress [data-filter="all"]')
        retry = w.find_all("#screen-compress .toolbar .toolbar-group:last-child .btn")[0]
        w.request("POST", w._s(f"/element/{retry}/click"), {})
        wait_for(lambda: segment_counts(w, "compress")["failed"] == 0, what="the failed files queued again")
        # The queue had finished, so it is idle: Start runs them.
        press_start(w, "compress")
        wait_for(lambda: all((j := next(x for x in snapshot(w, "compress")["jobs"] if x["id"] == i))["status"] == "failed"
                             and j["finishedAt"] > at for i, at in before.items()),
                 timeout=120, what="the failed files to run again")

        # A Shift-click range and a real Delete key remove rows.
        listed = w.run("""done(Array.from(document.querySelectorAll('#screen-compress .row'))
            .sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top)
            .slice(0, 5).map(r => Number(r.dataset.jobId)))""")
        w.click(f'#screen-compress .row[data-job-id="{listed[0]}"] .cell-file')
        w.click_with(f'#screen-compress .row[data-job-id="{listed[4]}"] .cell-file', "shift")
        assert w.text("#screen-compress .selection-count") == "5 selected"
        w.press("delete")
        wait_for(lambda: segment_counts(w, "compress").get("all") == total - 5, what="the removal")
        assert not ({j["id"] for j in snapshot(w, "compress")["jobs"]} & set(listed))

        # Open and Show in Files reach the system's default application.
        shown = rows(w, "compress", ':has(.chip[data-status="done"])')[0]["id"]
        done = next(j for j in snapshot(w, "compress")["jobs"] if j["id"] == shown)
        w.click(f'#screen-compress .row[data-job-id="{done["id"]}"] .cell-file')
        w.click(f'#screen-compress .row[data-job-id="{done["id"]}"] [data-action="open"]')
        w.click(f'#screen-compress .row[data-job-id="{done["id"]}"] [data-action="reveal"]')
        wait_for(lambda: len(home.opened()) >= 2, what="the recorder")
        assert home.opened()[0] == done["output"]
        assert home.opened()[1] in (done["output"], os.path.dirname(done["output"]))
        for j in snapshot(w, "compress")["jobs"]:
            if j["status"] == "done":
                assert os.path.exists(j["output"]) and os.path.basename(j["input"]) in {os.path.basename(p) for p in paths + picked}


def test_ocr_then_compress_and_extract_sends_a_scan_to_ocr(home, tmp_path):
    scan = str(tmp_path / "scan.pdf")
    printed = e2e_pdfs.scanned_pdf(scan, pages=1, lines=8)
    text = e2e_pdfs.text_pdf(tmp_path / "text.pdf", pages=2)
    with open_window(home) as w:
        record_toasts(w)
        w.js("window.__KESLO__.test.drop(%s)" % json.dumps([scan]))
        wait_for(lambda: rows(w, "ocr"), what="the scan listed")
        press_start(w, "ocr")
        wait_for(lambda: [r["status"] for r in rows(w, "ocr")] == ["done"], timeout=300, interval=0.5, what="the OCR")
        job = snapshot(w, "ocr")["jobs"][0]
        found = e2e_pdfs.pdf_text(job["output"]).lower()
        assert sum(word in found for word in set(printed)) >= len(set(printed)) // 2
        w.save_screenshot("ocr-done")
        w.click(f'#screen-ocr .row[data-job-id="{job["id"]}"] .cell-file')
        before = len(toasts(w))
        w.click(f'#screen-ocr .row[data-job-id="{job["id"]}"] [title="Send to Compress"]')
        assert visible_screen(w) == ["screen-compress"]
        wait_for(lambda: [j["input"] for j in snapshot(w, "compress")["jobs"]] == [job["output"]], what="the output in Compress")
        wait_for(lambda: rows(w, "compress"), what="the Compress row")
        # The same file added once more: once that is answered (a duplicate), so is the page's
        # own add_paths, and two frames later any toast it made is drawn.
        again = w.js("window.__KESLO__.invoke('add_paths', {tool: 'compress', paths: %s})" % json.dumps([job["output"]]))
        assert again["duplicates"] == 1
        w.run("requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
        assert not any(t.startswith("Added") for t in toasts(w)[before:])

        w.click('.nav-item[data-screen="extract"]')
        w.js("window.__KESLO__.test.drop(%s)" % json.dumps([scan, text]))
        wait_for(lambda: len(rows(w, "extract")) == 2, what="both listed")
        press_start(w, "extract")
        wait_for(lambda: {r["status"] for r in rows(w, "extract")} <= {"done", "skipped"}, timeout=120, what="extraction")
        jobs = {os.path.basename(j["input"]): j for j in snapshot(w, "extract")["jobs"]}
        assert jobs["scan.pdf"]["status"] == "skipped" and jobs["scan.pdf"]["errorKind"] == "no_text"
        skipped = [r for r in rows(w, "extract") if r["name"] == "scan.pdf"][0]
        assert skipped["message"] == jobs["scan.pdf"]["message"]
        assert w.js(f"!!document.querySelector('#screen-extract .row[data-job-id=\"{skipped['id']}\"] [title=\"Send to Bulk OCR\"]')")
        assert jobs["text.pdf"]["status"] == "done" and jobs["text.pdf"]["output"].endswith(".txt")
        with open(jobs["text.pdf"]["output"]) as f:
            assert "PAGE-2" in f.read()
        w.save_screenshot("extract-done")


def close_while_busy(w):
    """Closes the window at a moment a worker runs (between two files none does)."""
    wait_for(lambda: w.js("window.__KESLO__.invoke('is_busy').then(b => b && "
                          "window.__KESLO__.test.closeWindow().then(() => true))"), what="a close while busy")


def test_closing_while_busy_asks_and_the_queue_comes_back(home, tmp_path):
    scans = []
    for i in range(2):
        scans.append(str(tmp_path / f"long-{i}.pdf"))
        e2e_pdfs.scanned_pdf(scans[-1], pages=6, seed=i, lines=20)
    with open_window(home) as w:
        w.js("window.__KESLO__.test.drop(%s)" % json.dumps(scans))
        wait_for(lambda: len(rows(w, "ocr")) == 2, what="the scans listed")
        press_start(w, "ocr")
        close_while_busy(w)
        wait_for(lambda: w.js("!!document.querySelector('[role=dialog]')"), what="the quit modal")
        assert w.js("document.querySelector('[role=dialog] h2').textContent") == "Files are still being processed"
        w.save_screenshot("quit-modal")
        w.click("[role=dialog] .btn:not(.btn-danger)")
        assert not w.js("!!document.querySelector('[role=dialog]')")
        assert app_processes(home.data)
        close_while_busy(w)
        wait_for(lambda: w.js("!!document.querySelector('[role=dialog]')"), what="the quit modal again")
        try:
            w.click("[role=dialog] .btn-danger")
        except AssertionError:
            pass  # the page may go with its process before the click is answered
        wait_for(lambda: not app_processes(home.data), timeout=60, what="the app to quit")
    with open(os.path.join(home.app_data, "ocr-queue.json")) as f:
        stored = json.load(f)
    assert [j["status"] for j in stored["jobs"]] == ["queued", "queued"]

    with open_window(home) as w:
        wait_for(lambda: w.js("!!document.querySelector('#screen-ocr .banner')"), what="the waiting banner")
        assert w.js("document.querySelector('#screen-ocr .banner').textContent") == \
            "2 files waiting from your last session. Press Resume to continue."
        w.save_screenshot("ocr-waiting")
        assert w.js("document.querySelector('#screen-ocr .primary-action').textContent") == "Resume"
        press_start(w, "ocr")
        wait_for(lambda: [r["status"] for r in rows(w, "ocr")] == ["done", "done"], timeout=400, interval=0.5,
                 what="the requeued scans")
        assert not w.js("!!document.querySelector('#screen-ocr .banner')")
