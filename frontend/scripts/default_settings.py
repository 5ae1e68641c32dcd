#!/usr/bin/python3
"""Every tool's default settings, as the core reports them to a fresh page, kept as the browser
suite's fixture so that the page's tests compare against what the core really sends.

  default_settings.py --write   capture them through keslo-headless into the fixture
  default_settings.py --check   fail when the fixture no longer matches the core

The keys the core derives from the processor count differ per machine; the check masks them.
Needs a build with tests (keslo-headless in KESLO_BIN_DIR, else build/bin)."""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "src", "lib", "tests"))
from headless_driver import TOOLS, Headless, Home  # noqa: E402

FIXTURE = os.path.join(ROOT, "frontend", "tests", "fixtures", "default_settings.json")
PER_MACHINE = ("parallelFiles", "jobsPerFile")


def capture():
    home = Home(prefix="keslo-defaults-")
    try:
        app = Headless(home.env())
        try:
            return {tool: app.call("get_snapshot", tool=tool)["settings"] for tool in TOOLS}
        finally:
            app.quit()
    finally:
        home.cleanup()


def masked(settings):
    return {tool: {k: ("<per machine>" if k in PER_MACHINE else v) for k, v in values.items()}
            for tool, values in settings.items()}


def main(argv):
    if argv[1:] == ["--write"]:
        with open(FIXTURE, "w", encoding="utf-8") as f:
            json.dump(capture(), f, indent=2, ensure_ascii=False)
            f.write("\n")
        print(f"wrote {FIXTURE}")
        return 0
    if argv[1:] == ["--check"]:
        with open(FIXTURE, encoding="utf-8") as f:
            kept = json.load(f)
        core = capture()
        if masked(kept) == masked(core):
            print("the fixture matches the core's default settings")
            return 0
        print("the fixture no longer matches the core; run frontend/scripts/default_settings.py --write")
        print("fixture:", json.dumps(masked(kept), sort_keys=True))
        print("core:   ", json.dumps(masked(core), sort_keys=True))
        return 1
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
