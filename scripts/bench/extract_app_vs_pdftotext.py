#!/usr/bin/python3
"""Text extraction throughput: text PDFs through the app (keslo-headless, extract engine) against
`pdftotext` run directly with the same parallelism (`xargs -P`). Target: the app at 0.35x or
better (one worker process per job: the interpreter's start alone is more than pdftotext's run).

Usage: scripts/bench/extract_app_vs_pdftotext.py [files=200] [parallel=8]
Needs a build (build/bin/keslo-headless) and its runtime (scripts/bundle-runtime-linux.sh).
"""

import os
import shlex
import sys
from multiprocessing import Pool

import benchlib as b


def make(args):
    path, n = args
    b.pdfs.text_pdf(path, pages=1 + n % 5, seed=n, lines=35)


def main():
    count = b.count_arg(200)
    parallel = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    with b.Workdir("keslo-bench-extract-") as work:
        inputs = os.path.join(work, "in")
        direct_out = os.path.join(work, "direct")
        os.makedirs(inputs)
        os.makedirs(direct_out)
        paths = [os.path.join(inputs, f"text-{n:04d}.pdf") for n in range(count)]
        with Pool(min(8, os.cpu_count() or 4)) as pool:
            pool.map(make, [(p, n) for n, p in enumerate(paths)])

        commands = [f"pdftotext -q {shlex.quote(p)} "
                    f"{shlex.quote(os.path.join(direct_out, os.path.basename(p)[:-4] + '.txt'))}" for p in paths]
        direct_s = b.run_parallel(commands, parallel)
        worker_out = os.path.join(work, "worker")
        os.makedirs(worker_out)
        requests = [b.write_request(os.path.join(work, f"req-{n}.json"), {
            "input": p, "options": {}, "output": os.path.join(worker_out, f"{n}.vrm-partial.txt"),
            "redact": {"enabled": False}, "tool": "extract"}) for n, p in enumerate(paths)]
        worker_s = b.run_parallel([b.worker_command(r) for r in requests], parallel, env=b.worker_env())

        app_s, jobs = b.run_app("extract", [inputs], {"parallelFiles": parallel})
        ok = b.check_all(jobs)
        b.table([
            ("files", f"{count}, parallel {parallel}"),
            ("pdftotext", f"{direct_s:.2f} s ({count / direct_s:.1f} files/s)"),
            ("app", f"{app_s:.2f} s ({count / app_s:.1f} files/s), {ok} done"),
            b.ratio_row(app_s, direct_s, 0.35),
            b.worker_row(app_s, worker_s),
        ], "extract: app vs pdftotext")


if __name__ == "__main__":
    main()
