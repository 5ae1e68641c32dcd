"""The restore screen in the real window against the real core, the real worker and the session's
keyring: a matter made by a code-style extract run on a generated PDF, its answer restored with
both highlights, Copy read back from the X clipboard, "Open file…" through WebDriver's send-keys
on the page's file input, Save as…, and Forget. Needs DISPLAY, a session bus and a keyring
(scripts/with-test-services) and xclip."""

import json
import os
import re
import shutil
import subprocess
import sys
import uuid

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import e2e_pdfs  # noqa: E402
from window_driver import HAS_SERVICES, open_window, wait_for  # noqa: E402

pytestmark = pytest.mark.skipif(
    not HAS_SERVICES or not shutil.which("xclip"),
    reason="needs an X display, a session bus and a keyring (scripts/with-test-services) and xclip")

S = "#screen-restore"
NAME = "Jane Roe"
EMAIL = "jane.roe@example.com"


def invoke(w, cmd, args=None):
    answer = w.js(f"window.__KESLO__.invoke({json.dumps(cmd)}, {json.dumps(args or {})})"
                  ".then(v => ({ok: v}), e => ({failed: String(e)}))")
    assert "ok" in answer, f"{cmd}: {answer}"
    return answer["ok"]


def coded_extract(w, pdf, matter_id):
    """Extracts the PDF with codes into the matter and returns the text file's content."""
    settings = invoke(w, "get_snapshot", {"tool": "extract"})["settings"]
    settings["redact"].update(enabled=True, style="codes", matter=matter_id, terms=[NAME])
    invoke(w, "set_settings", {"tool": "extract", "settings": settings})
    invoke(w, "add_paths", {"tool": "extract", "paths": [pdf]})
    invoke(w, "start", {"tool": "extract"})
    job = wait_for(lambda: next((j for j in invoke(w, "get_snapshot", {"tool": "extract"})["jobs"]
                                 if j["status"] in ("done", "failed", "skipped")), None),
                   timeout=180, interval=0.3, what="the extract job")
    assert job["status"] == "done", job["message"]
    with open(job["output"], encoding="utf-8") as f:
        return f.read()


def show_restore(w):
    w.click('.nav-item[data-screen="restore"]')


def reload_page(w):
    w.request("POST", w._s("/refresh"), {})
    wait_for(lambda: w.run("done(document.body.dataset.ready === 'true')"), what="the reloaded page")


def clipboard():
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True,
                          timeout=20).stdout


def test_a_coded_answer_restored_copied_opened_saved_and_its_matter_forgotten(home, tmp_path):
    pdf = e2e_pdfs.lines_pdf(tmp_path / "letter.pdf", [f"Client: {NAME}", f"Write to {EMAIL} today."])
    marker = f"keslo-restore-{uuid.uuid4().hex}"
    saved = tmp_path / "out" / "Restored.txt"
    saved.parent.mkdir()
    with open_window(home) as w:
        show_restore(w)
        wait_for(lambda: w.js(f"!!document.querySelector('{S} .matters-empty')"), what="the empty list")
        assert w.text(f"{S} .matters-empty") == "No saved codes yet."
        w.save_screenshot("restore-matters-empty")

        matter = invoke(w, "matter_create", {"name": "  Roe family trust "})
        coded = coded_extract(w, pdf, matter["id"])
        assert NAME not in coded and EMAIL not in coded
        client = re.search(r"Client_[A-Z]+", coded).group(0)
        email = re.search(r"Email_\d+", coded).group(0)

        # The list is read when the screen is made, not when a tool makes a matter.
        assert w.js(f"document.querySelectorAll('{S} .matter-row').length") == 0
        reload_page(w)
        show_restore(w)
        wait_for(lambda: w.js(f"!!document.querySelector('{S} .matter-row')"), what="the matter's row")
        (listed,) = invoke(w, "matters_list")
        date = w.js(f"new Date({listed['lastUsed']}).toLocaleDateString()")
        row = w.run(f"""const r = document.querySelector('{S} .matter-row');
            done([r.querySelector('.matter-name').textContent, r.querySelector('.matter-detail').textContent]);""")
        assert row[0] == "Roe family trust"
        assert row[1] == f"1 file · 1 emails, 1 names · last used {date}"
        w.save_screenshot("restore-matters-full")

        answer = f"{client} asked us to write to {email} about PAN_77 and PAN_77 ({marker})."
        w.send_keys(f"{S} textarea", answer)
        w.click(f"{S} .restore-action")
        wait_for(lambda: w.js(f"!!document.querySelector('{S} .result-panel')"), what="the result")
        restored = f"{NAME} asked us to write to {EMAIL} about PAN_77 and PAN_77 ({marker})."
        assert w.text(f"{S} .restored-text") == restored
        assert w.text(f"{S} .result-summary") == "2 codes from Roe family trust · not in this matter: PAN_77"
        marks = w.run(f"""done(Array.from(document.querySelectorAll('{S} .restored-text mark'),
            m => [m.dataset.mark, m.textContent, m.title]));""")
        assert marks == [["value", NAME, client], ["value", EMAIL, email],
                         ["unknown", "PAN_77", "This matter has no such code"],
                         ["unknown", "PAN_77", "This matter has no such code"]]
        w.save_screenshot("restore-result")

        # Copy, inside the click: the X clipboard holds the restored text.
        w.click(f"{S} .result-panel .btn:first-child")
        wait_for(lambda: w.text(f"{S} .result-foot") == "Copied. The clipboard now holds the real values.",
                 what="the copied notice")
        wait_for(lambda: clipboard() == restored, timeout=20, what="the restored text on the clipboard")

        w.js("window.__KESLO__.test.answerDialogs(%s)" % json.dumps([str(saved)]))
        w.click(f"{S} .result-panel .btn:last-child")
        wait_for(lambda: w.text(f"{S} .result-foot") == "Saved.", what="the saved notice")
        assert saved.read_text(encoding="utf-8") == restored

        # "Open file…": WebKit's own chooser, so the file goes straight into the input.
        opened = tmp_path / "answer.md"
        opened.write_text(f"Opened: {client} — “Zürich”.\n", encoding="utf-8")
        w.send_keys(f"{S} input[type=file]", str(opened))
        wait_for(lambda: w.js(f"document.querySelector('{S} textarea').value") == opened.read_text(encoding="utf-8"),
                 what="the file's text in the answer")
        assert not w.js(f"!!document.querySelector('{S} .result-panel')")

        w.click(f"{S} .restore-action")
        wait_for(lambda: w.js(f"!!document.querySelector('{S} .result-panel')"), what="the file's result")
        w.js("window.__KESLO__.test.answerDialogs([true])")
        w.click(f"{S} .matter-row .btn")
        wait_for(lambda: w.js(f"!!document.querySelector('{S} .matters-empty')"), what="the list without it")
        assert not w.js(f"!!document.querySelector('{S} .result-panel')")
        assert not os.path.exists(os.path.join(home.app_data, "keys", matter["id"] + ".bin"))
        w.click(f"{S} .restore-action")
        wait_for(lambda: w.js(f"!!document.querySelector('{S} .restore-error')"), what="the refusal")
        assert w.text(f"{S} .restore-error") == "No saved matter has these codes"
        log = w.log.name
    with open(log, encoding="utf-8", errors="replace") as f:
        output = f.read()
    assert NAME not in output and EMAIL not in output and marker not in output, "restored text was logged"
