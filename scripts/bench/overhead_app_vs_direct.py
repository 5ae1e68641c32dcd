#!/usr/bin/python3
"""Per-job overhead of the app: jobs of a worker that does nothing, through the app (keslo-headless,
compress engine, VRM_RUNTIME_DIR pointing at a runtime whose worker only answers "done") against
the same script run directly with `xargs -P` at the same parallelism. Target: 0.9x or better.

Usage: scripts/bench/overhead_app_vs_direct.py [jobs=200] [parallel=8]
Needs a build (build/bin/keslo-headless) and its runtime (scripts/bundle-runtime-linux.sh).
"""

import json
import os
import sys

import benchlib as b

NOTHING = '''import json, sys
request = json.loads(sys.stdin.buffer.read())
with open(request["output"], "wb") as f:
    f.write(b"%PDF-1.4\\n")
sys.stdout.write(json.dumps({"t": "done", "code": 0}) + "\\n")
'''


def fake_runtime(root):
    """The real runtime's Python and tools, with the do-nothing worker."""
    os.makedirs(os.path.join(root, "worker"))
    for name in ("python", "bin", "tessdata"):
        os.symlink(os.path.join(b.driver.RUNTIME, name), os.path.join(root, name))
    worker = os.path.join(root, "worker", "vrm_worker.py")
    with open(worker, "w") as f:
        f.write(NOTHING)
    return worker


def main():
    count = b.count_arg(200)
    parallel = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    with b.Workdir("keslo-bench-overhead-") as work:
        runtime = os.path.join(work, "runtime")
        worker = fake_runtime(runtime)
        inputs = os.path.join(work, "in")
        direct_out = os.path.join(work, "direct")
        os.makedirs(inputs)
        os.makedirs(direct_out)
        template = b.pdfs.text_pdf(os.path.join(work, "one.pdf"), pages=1, lines=1)
        data = open(template, "rb").read()
        files = []
        for n in range(count):
            files.append(os.path.join(inputs, f"doc-{n:04d}.pdf"))
            with open(files[-1], "wb") as f:
                f.write(data)

        commands = []
        for f in files:
            request = os.path.join(work, os.path.basename(f) + ".json")
            with open(request, "w") as r:
                json.dump({"input": f, "output": os.path.join(direct_out, os.path.basename(f)), "tool": "compress"}, r)
            commands.append(b.worker_command(request, runtime=runtime, worker=worker))
        direct_s = b.run_parallel(commands, parallel, env=b.worker_env(runtime))

        home = b.Home(prefix="keslo-bench-")
        try:
            app_s, jobs = b.run_app("compress", [inputs], {"parallelFiles": parallel},
                                    env=home.env(VRM_RUNTIME_DIR=runtime))
        finally:
            home.cleanup()
        ok = b.check_all(jobs, ("done", "skipped"))
        b.table([
            ("jobs", f"{count}, parallel {parallel}"),
            ("direct", f"{direct_s:.2f} s ({count / direct_s:.1f} jobs/s)"),
            ("app", f"{app_s:.2f} s ({count / app_s:.1f} jobs/s), {ok} finished"),
            b.ratio_row(app_s, direct_s, 0.9),
        ], "overhead: do-nothing worker, app vs direct")


if __name__ == "__main__":
    main()
