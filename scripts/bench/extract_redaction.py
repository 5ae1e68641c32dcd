#!/usr/bin/python3
"""Redaction cost in text extraction: five-page PDFs full of personal data through the app
(keslo-headless, extract engine), every category on with labels and one listed name, against the
same files with redaction off. Target: files per second with redaction at 0.6x or better.

Usage: scripts/bench/extract_redaction.py [files=200] [parallel=8]
Needs a build (build/bin/keslo-headless) and its runtime (scripts/bundle-runtime-linux.sh).
"""

import os
import sys
import benchlib as b

sys.path.insert(0, os.path.join(b.ROOT, "src", "redact", "tests"))
import personal_data as pd  # noqa: E402


def make(args):
    path, n = args
    pd.personal_pdf(path, pages=5, seed=n, lines_per_page=30)


def main():
    count = b.count_arg(200)
    parallel = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    with b.Workdir("keslo-bench-extract-redaction-") as work:
        inputs = os.path.join(work, "in")
        b.make_inputs(inputs, "client-{:04d}.pdf", count, make)

        off_s, off_jobs = b.run_app("extract", [inputs], {"parallelFiles": parallel})
        redact = pd.redact_everything()
        on_s, on_jobs = b.run_app("extract", [inputs], {"parallelFiles": parallel,
                                                        "redact": redact})
        ok_off, ok_on = b.check_all(off_jobs), b.check_all(on_jobs)
        hidden = sum((j.get("extra") or {}).get("redactedCount", 0) for j in on_jobs)
        b.table([
            ("files", f"{count} x 5 pages, parallel {parallel}"),
            ("redaction off", f"{off_s:.2f} s ({count / off_s:.1f} files/s), {ok_off} done"),
            ("redaction on", f"{on_s:.2f} s ({count / on_s:.1f} files/s), {ok_on} done, "
                             f"{hidden} items hidden"),
            ("files/s on vs off", b.ratio_row(on_s, off_s, 0.6)[1]),
        ], "extract: redaction on vs off")


if __name__ == "__main__":
    main()
