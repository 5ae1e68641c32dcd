#!/usr/bin/python3
"""OCR throughput: generated scans through the app (keslo-headless, OCR engine with `files` files at
once and `jobs` threads per file) against `ocrmypdf` run directly on the same files with the same
CPU split (`xargs -P files`, `--jobs jobs`). Both use their default output (PDF/A where possible).
Target: the app at 0.9x or better.

Usage: scripts/bench/ocr_app_vs_ocrmypdf.py [documents=20] [files=4] [jobs=2]
Needs a build (build/bin/keslo-headless) and its runtime (scripts/bundle-runtime-linux.sh).
"""

import os
import shlex
import sys
from multiprocessing import Pool

import benchlib as b


def make(args):
    path, n = args
    b.pdfs.scanned_pdf(path, pages=1 + n % 3, seed=n, lines=30)


def main():
    count = b.count_arg(20)
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    with b.Workdir("keslo-bench-ocr-") as work:
        inputs = os.path.join(work, "in")
        direct_out = os.path.join(work, "direct")
        os.makedirs(inputs)
        os.makedirs(direct_out)
        paths = [os.path.join(inputs, f"scan-{n:03d}.pdf") for n in range(count)]
        with Pool(min(8, os.cpu_count() or 4)) as pool:
            pool.map(make, [(p, n) for n, p in enumerate(paths)])
        pages = sum(b.pdfs.page_count(p) for p in paths)

        python = shlex.quote(b.driver.RUNTIME_PYTHON)
        commands = [f"{python} -m ocrmypdf -q --skip-text --jobs {jobs} {shlex.quote(p)} "
                    f"{shlex.quote(os.path.join(direct_out, os.path.basename(p)))}" for p in paths]
        direct_s = b.run_parallel(commands, files, env=b.worker_env())

        worker_out = os.path.join(work, "worker")
        os.makedirs(worker_out)
        options = {"jobs": jobs, "language": ["eng"], "mode": "skip", "optimize": 1, "output_type": "auto",
                   "pdfa_backend": "internal", "rasterizer": "pypdfium", "rotate_pages": False}
        requests = [b.write_request(os.path.join(work, f"req-{n}.json"), {
            "input": p, "options": options, "output": os.path.join(worker_out, f"{n}.vrm-partial.pdf"),
            "redact": {"enabled": False}, "scratch": None, "tool": "ocr"}) for n, p in enumerate(paths)]
        worker_s = b.run_parallel([b.worker_command(r) for r in requests], files, env=b.worker_env())

        app_s, done = b.run_app("ocr", [inputs], {"parallelFiles": files, "jobsPerFile": jobs})
        ok = b.check_all(done)
        b.table([
            ("documents", f"{count} ({pages} pages), {files} files at once x {jobs} threads"),
            ("ocrmypdf", f"{direct_s:.2f} s ({pages / direct_s:.2f} pages/s)"),
            ("app", f"{app_s:.2f} s ({pages / app_s:.2f} pages/s), {ok} done"),
            b.ratio_row(app_s, direct_s, 0.9),
            b.worker_row(app_s, worker_s),
        ], "ocr: app vs ocrmypdf")


if __name__ == "__main__":
    main()
