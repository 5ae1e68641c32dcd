#!/usr/bin/python3
"""Split and merge through the app (keslo-headless) against qpdf directly: one PDF of `pages` pages
cut into single pages (`qpdf --split-pages`), and `files` PDFs merged into one
(`qpdf --empty --pages ... --`). Targets: the app at 0.7x or better for split, 0.5x or better
for merge.

Usage: scripts/bench/split_merge_app_vs_qpdf.py [pages=500] [files=50]
Needs a build (build/bin/keslo-headless) and its runtime (scripts/bundle-runtime-linux.sh).
"""

import os
import shlex
import sys

import benchlib as b


def main():
    pages = b.count_arg(500)
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    rows = []
    with b.Workdir("keslo-bench-split-") as work:
        book = b.pdfs.text_pdf(os.path.join(work, "book.pdf"), pages=pages, lines=20)
        parts = os.path.join(work, "qpdf-parts")
        os.makedirs(parts)
        direct_s = b.run_parallel(
            [f"qpdf --split-pages {shlex.quote(book)} {shlex.quote(os.path.join(parts, 'page-%d.pdf'))}"], 1)
        worker_parts = os.path.join(work, "worker-parts.vrm-partial")
        os.makedirs(worker_parts)
        request = b.write_request(os.path.join(work, "split.json"), {
            "input": book, "options": {"every": 1, "mode": "every", "ranges": None},
            "outputDir": worker_parts, "tool": "split"})
        worker_s = b.run_parallel([b.worker_command(request)], 1, env=b.worker_env())
        app_s, jobs = b.run_app("split", [book], {"mode": "every", "every": 1})
        b.check_all(jobs)
        written = len(jobs[0]["outputs"]) if jobs else 0
        rows += [("split pages", f"{pages} into single pages"),
                 ("  qpdf --split-pages", f"{direct_s:.2f} s ({len(os.listdir(parts))} files)"),
                 ("  app", f"{app_s:.2f} s ({written} files)"),
                 b.ratio_row(app_s, direct_s, 0.7),
                 b.worker_row(app_s, worker_s)]

    with b.Workdir("keslo-bench-merge-") as work:
        folder = os.path.join(work, "parts")
        os.makedirs(folder)
        paths = [b.pdfs.text_pdf(os.path.join(folder, f"part-{n:03d}.pdf"), pages=1 + n % 4, seed=n, lines=20)
                 for n in range(files)]
        total = sum(b.pdfs.page_count(p) for p in paths)
        merged = os.path.join(work, "qpdf-merged.pdf")
        listing = " ".join(shlex.quote(p) for p in paths)
        direct_s = b.run_parallel([f"qpdf --empty --pages {listing} -- {shlex.quote(merged)}"], 1)
        request = b.write_request(os.path.join(work, "merge.json"), {
            "inputs": paths, "options": {}, "output": os.path.join(work, "worker.vrm-partial.pdf"),
            "tool": "merge"})
        worker_s = b.run_parallel([b.worker_command(request)], 1, env=b.worker_env())
        app_s, jobs = b.run_app("merge", paths, {})
        b.check_all(jobs)
        got = b.pdfs.page_count(jobs[0]["output"]) if jobs and jobs[0]["output"] else 0
        rows += [("merge files", f"{files} ({total} pages) into one"),
                 ("  qpdf --empty --pages", f"{direct_s:.2f} s"),
                 ("  app", f"{app_s:.2f} s ({got} pages)"),
                 b.ratio_row(app_s, direct_s, 0.5),
                 b.worker_row(app_s, worker_s)]
    b.table(rows, "split and merge: app vs qpdf")


if __name__ == "__main__":
    main()
