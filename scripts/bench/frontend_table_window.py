"""The frontend-table benchmark in the real window (WebKitGTK): the page side is handed to the
page through WebDriver, and the events go in through the shell's own event entry."""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "src", "lib", "tests"))
from window_driver import make_home, open_window  # noqa: E402

BENCH = open(os.path.join(HERE, "frontend_table_page.js")).read()

results = {}
with make_home() as home:
    with open_window(home) as w:
        for scenario in ("stream", "whole"):
            w.run(BENCH + "\ndone(true);")
            results[scenario] = w.run(f"window.__tableBench('{scenario}').then(done)")
print(json.dumps(results))
