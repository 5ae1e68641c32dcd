#!/usr/bin/python3
"""Compression throughput: image-heavy PDFs through the app (keslo-headless, compress engine) against
the same worker run directly, `xargs -P` at the same parallelism. Target: the app at 0.95x or better.

Usage: scripts/bench/compress_app_vs_worker.py [files=50] [parallel=4]
Needs a build (build/bin/keslo-headless) and its runtime (scripts/bundle-runtime-linux.sh).
"""

import json
import os
import sys
from multiprocessing import Pool

import benchlib as b

OPTIONS = {"invalidateSignatures": False, "jpegQuality": 75, "preset": "balanced", "reduceColours": True,
           "removeMetadata": False, "removeThumbnails": True, "targetDpi": 150}


def make(args):
    path, seed = args
    b.pdfs.image_pdf(path, pages=2, pixels=(1200, 900), seed=seed)


def main():
    count = b.count_arg(50)
    parallel = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    with b.Workdir("keslo-bench-compress-") as work:
        inputs = os.path.join(work, "in")
        direct_out = os.path.join(work, "direct")
        os.makedirs(inputs)
        os.makedirs(direct_out)
        files = [os.path.join(inputs, f"photo-{n:03d}.pdf") for n in range(count)]
        with Pool(min(8, os.cpu_count() or 4)) as pool:
            pool.map(make, [(f, n) for n, f in enumerate(files)])
        size_in = sum(os.path.getsize(f) for f in files)

        commands = []
        for f in files:
            request = os.path.join(work, os.path.basename(f) + ".json")
            out = os.path.join(direct_out, os.path.basename(f)[:-4] + ".vrm-partial.pdf")
            with open(request, "w") as r:
                json.dump({"input": f, "options": OPTIONS, "output": out, "tool": "compress"}, r)
            commands.append(b.worker_command(request))
        direct_s = b.run_parallel(commands, parallel, env=b.worker_env())

        app_s, jobs = b.run_app("compress", [inputs], {"parallelFiles": parallel, "outputMode": "suffix"})
        ok = b.check_all(jobs)
        size_out = sum(j["outputSize"] or 0 for j in jobs)
        b.table([
            ("files", f"{count} ({size_in / 1e6:.1f} MB), parallel {parallel}"),
            ("direct worker", f"{direct_s:.2f} s ({count / direct_s:.2f} files/s)"),
            ("app", f"{app_s:.2f} s ({count / app_s:.2f} files/s), {ok} done, "
                    f"{size_out / 1e6:.1f} MB out"),
            b.ratio_row(app_s, direct_s, 0.95),
        ], "compress: app vs worker")


if __name__ == "__main__":
    main()
