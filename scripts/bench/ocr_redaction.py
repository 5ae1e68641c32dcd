#!/usr/bin/python3
"""Redacting OCR: generated scans full of personal data through the app (keslo-headless, OCR engine,
redaction on with labels) against `ocrmypdf` run twice per file directly (OCR, then OCR of its
output again, as the redaction does), with the same CPU split (`xargs -P files`, `--jobs jobs`).
Target: the app at 0.8x or better.

Usage: scripts/bench/ocr_redaction.py [documents=10] [files=4] [jobs=2]
Needs a build (build/bin/keslo-headless) and its runtime (scripts/bundle-runtime-linux.sh).
"""

import os
import shlex
import sys
import benchlib as b

sys.path.insert(0, os.path.join(b.ROOT, "src", "redact", "tests"))
import personal_data as pd  # noqa: E402


def make(args):
    path, n = args
    pd.personal_scan(path, pages=1 + n % 2, seed=n)


def main():
    count = b.count_arg(10)
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    with b.Workdir("keslo-bench-ocr-redaction-") as work:
        inputs = os.path.join(work, "in")
        direct_out = os.path.join(work, "direct")
        os.makedirs(direct_out)
        paths = b.make_inputs(inputs, "scan-{:03d}.pdf", count, make)
        pages = sum(b.pdfs.page_count(p) for p in paths)

        python = shlex.quote(b.driver.RUNTIME_PYTHON)
        commands = []
        for p in paths:
            first = shlex.quote(os.path.join(direct_out, "first-" + os.path.basename(p)))
            final = shlex.quote(os.path.join(direct_out, os.path.basename(p)))
            commands.append(
                f"{python} -m ocrmypdf -q --output-type pdf --optimize 0 --jobs {jobs} "
                f"{shlex.quote(p)} {first} && "
                f"{python} -m ocrmypdf -q --force-ocr --jobs {jobs} {first} {final}")
        direct_s = b.run_parallel(commands, files, env=b.worker_env())

        redact = pd.redact_everything()
        app_s, done = b.run_app("ocr", [inputs], {"parallelFiles": files, "jobsPerFile": jobs,
                                                  "redact": redact, "suffix": "_redacted"})
        ok = b.check_all(done)
        hidden = sum((j.get("extra") or {}).get("redactedCount", 0) for j in done)
        b.table([
            ("documents", f"{count} ({pages} pages), {files} files at once x {jobs} threads"),
            ("ocrmypdf twice", f"{direct_s:.2f} s ({pages / direct_s:.2f} pages/s)"),
            ("app, redacting", f"{app_s:.2f} s ({pages / app_s:.2f} pages/s), {ok} done, "
                               f"{hidden} items hidden"),
            b.ratio_row(app_s, direct_s, 0.8),
        ], "ocr: redacting app vs ocrmypdf twice")


if __name__ == "__main__":
    main()
