"""Shared pieces of the benchmarks: the app through keslo-headless (the end-to-end tests' driver),
the worker or a command run directly under `xargs -P`, and the printed table.

Paths come from KESLO_BIN_DIR (default: build/bin of this checkout)."""

import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "src", "lib", "tests"))

import e2e_pdfs as pdfs  # noqa: E402,F401
import headless_driver as driver  # noqa: E402
from headless_driver import Headless, Home  # noqa: E402,F401


def worker_env(runtime=driver.RUNTIME):
    """The environment the app gives a worker (its runtime's Python home, tools and Tesseract data)."""
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env.update(PATH=f"{runtime}/bin:{os.environ.get('PATH', '/usr/bin:/bin')}",
               PYTHONHOME=f"{runtime}/python", PYTHONNOUSERSITE="1", PYTHONDONTWRITEBYTECODE="1",
               PYTHONUTF8="1", PYTHONUNBUFFERED="1", TESSDATA_PREFIX=f"{runtime}/tessdata",
               OMP_THREAD_LIMIT="1")
    return env


def run_app(tool, paths, settings, env=None, timeout=3600):
    """One app run over `paths`: the seconds from `start` to the tool's "finished" event, and the
    finished jobs. The app is started and given its files before the clock runs."""
    home = Home(prefix="keslo-bench-")
    try:
        app = Headless(env or home.env())
        try:
            app.call("add_paths", tool=tool, paths=list(paths), timeout=timeout)
            app.call("set_settings", tool=tool, settings=settings)
            app.drain_events()
            t0 = time.monotonic()
            app.call("start", tool=tool)
            ev = app.wait_event(lambda e: e["event"] == f"engine://{tool}/finished", timeout)
            if ev is None:
                raise TimeoutError(f"{tool}: no finished event in {timeout} s")
            elapsed = ev["at"] - t0
            jobs = app.wait_idle(tool, timeout)[tool]["jobs"]
        finally:
            app.quit()
        return elapsed, jobs
    finally:
        home.cleanup()


def run_parallel(commands, parallel, env=None, warm_up=True):
    """Seconds to run the shell command lines with `xargs -P parallel`, one line at a time. The
    first line is run once before the clock starts, so that neither side pays for cold caches."""
    if warm_up and commands:
        subprocess.run(["sh", "-c", commands[0]], env=env, check=True)
    with tempfile.NamedTemporaryFile("w", suffix=".lst", delete=False) as f:
        for c in commands:
            f.write(c.replace("\\", "\\\\").replace("\n", " ") + "\n")
        listing = f.name
    try:
        t0 = time.monotonic()
        subprocess.run(["xargs", "-d", "\n", "-P", str(parallel), "-n", "1", "sh", "-c"],
                       stdin=open(listing), env=env, check=True)
        return time.monotonic() - t0
    finally:
        os.unlink(listing)


def worker_command(request_file, runtime=driver.RUNTIME, worker=driver.WORKER):
    python = os.path.join(runtime, "python", "bin", "python3")
    return f"{shlex.quote(python)} {shlex.quote(worker)} - < {shlex.quote(request_file)} > /dev/null"


def count_arg(default):
    """The first argument, when given, in place of the default size."""
    if len(sys.argv) > 1 and sys.argv[1] not in ("-h", "--help"):
        return int(sys.argv[1])
    if len(sys.argv) > 1:
        print(sys.modules["__main__"].__doc__)
        sys.exit(0)
    return default


def table(rows, title):
    print(title)
    width = max(len(r[0]) for r in rows)
    for name, value in rows:
        print(f"  {name.ljust(width)}  {value}")


def ratio_row(app_s, direct_s, target):
    ratio = direct_s / app_s if app_s > 0 else float("inf")
    verdict = "ok" if ratio >= target else "BELOW TARGET"
    return ("throughput app/direct", f"{ratio:.2f}x (target {target:.2f}x) {verdict}")


def worker_row(app_s, worker_s):
    """Where the time goes: the app against its own worker run directly, not a target."""
    return ("  app/worker direct", f"{worker_s / app_s:.2f}x (worker alone {worker_s:.2f} s)")


def write_request(path, request):
    with open(path, "w") as f:
        json.dump(request, f)
    return path


def make_inputs(folder, pattern, count, make):
    """`count` generated files named by `pattern` (filled with the number) in a new `folder`,
    made in parallel by `make((path, number))`; returns their paths."""
    from multiprocessing import Pool

    os.makedirs(folder)
    paths = [os.path.join(folder, pattern.format(n)) for n in range(count)]
    with Pool(min(8, os.cpu_count() or 4)) as pool:
        pool.map(make, [(p, n) for n, p in enumerate(paths)])
    return paths


class Workdir:
    def __init__(self, prefix):
        self.path = tempfile.mkdtemp(prefix=prefix)

    def __enter__(self):
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


def check_all(jobs, statuses=("done",)):
    bad = [j for j in jobs if j["status"] not in statuses]
    if bad:
        print(f"  warning: {len(bad)} jobs ended otherwise, e.g. {bad[0]['status']}: {bad[0]['message']}")
    return len(jobs) - len(bad)
