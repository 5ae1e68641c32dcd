"""The real window of an app that has no worker runtime: a copy of the executable beside its
worker script but without resources/runtime, with VRM_RUNTIME_DIR naming an empty folder. Every
tool screen says why and keeps Start disabled; a merge group's page counts cannot be read.
Needs DISPLAY and a session bus (scripts/with-test-services)."""

import json
import os
import shutil
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import e2e_pdfs  # noqa: E402
from window_driver import APP, HAS_SERVICES, open_window, wait_for  # noqa: E402

pytestmark = pytest.mark.skipif(not HAS_SERVICES, reason="needs an X display and a session bus "
                                "(scripts/with-test-services)")

TOOLS = ("ocr", "merge", "split", "compress", "extract")


def bare_copy(root):
    """The executable and its worker script, and no runtime beside them."""
    app_dir = os.path.join(root, "app")
    os.makedirs(os.path.join(app_dir, "resources"))
    shutil.copy2(os.path.realpath(APP), os.path.join(app_dir, "keslo-pdf-tools"))
    shutil.copytree(os.path.join(os.path.dirname(os.path.realpath(APP)), "resources", "worker"),
                    os.path.join(app_dir, "resources", "worker"))
    return os.path.join(app_dir, "keslo-pdf-tools")


def test_without_a_runtime_every_tool_says_so_and_cannot_start(home, tmp_path):
    binary = bare_copy(str(tmp_path))
    empty = tmp_path / "no-runtime"
    empty.mkdir()
    folder = tmp_path / "group"
    folder.mkdir()
    for n in (1, 2):
        e2e_pdfs.text_pdf(folder / f"part-{n}.pdf", pages=n, lines=2)

    with open_window(home, env=home.env(VRM_RUNTIME_DIR=str(empty)), binary=binary) as w:
        for tool in TOOLS:
            w.click(f'.nav-item[data-screen="{tool}"]')
            banner = f"#screen-{tool} .banners .banner"
            wait_for(lambda: w.js(f"!!document.querySelector('{banner}')"), what=f"the banner on {tool}")
            text = w.text(banner)
            assert text.startswith("Processing engine not available. ")
            assert "Bundled runtime not found. Run scripts/bundle-runtime-linux.sh. Looked in: " in text
            # The sentence names where it looked, the copy's own resources among them.
            assert os.path.join(os.path.dirname(binary), "resources") in text
            assert w.js(f"document.querySelector('{banner}').dataset.tone") == "error"
            assert w.js(f"document.querySelector('#screen-{tool} .primary-action').disabled") is True

        # A merge group dropped in: its files are listed, and their page counts are unknown.
        w.click('.nav-item[data-screen="merge"]')
        w.js("window.__KESLO__.test.drop(%s)" % json.dumps([str(folder)]))
        # One group of loose files: its editor stands in place of the list.
        wait_for(lambda: w.js("!!document.querySelector('#screen-merge .list-pane > .merge-editor')"),
                 what="the merge group's editor")
        wait_for(lambda: w.run("""done(Array.from(document.querySelectorAll('#screen-merge .merge-count'),
            c => c.textContent))""") == ["?", "?"], what="unknown page counts")
        assert w.text("#screen-merge .merge-sub").startswith("2 files · … pages · ")
        counts = w.js("window.__KESLO__.invoke('page_counts', {paths: %s}).then(v => ({ok: v}), e => ({failed: String(e)}))"
                      % json.dumps([str(folder / "part-1.pdf")]))
        assert "failed" in counts, counts
        assert w.js("document.querySelector('#screen-merge .primary-action').disabled") is True
        w.save_screenshot("missing-runtime-merge")
