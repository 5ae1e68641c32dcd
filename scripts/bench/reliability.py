#!/usr/bin/python3
"""Crash recovery under load: compressible PDFs queued on the compress and split engines at once,
the app (keslo-headless) killed with SIGKILL at random points after its first queue save, then
restarted, and the paused engines started again; after the last kill the run goes to the end.

It then checks and prints: every job done, exactly the expected outputs (one per compress job, one
per page for split) and no second copy of any (a job that finished just before a kill must come back
done, not run again beside its first outputs), no original changed (hashes), no ".vrm-partial" left
anywhere, no worker (vrm_worker.py) or keep-awake process (systemd-inhibit, tail --pid) of these runs
left. Exit status 1 when a check fails.

Usage: scripts/bench/reliability.py [files=300] [kills=5] [seed]
Needs a build (build/bin/keslo-headless) and its runtime (scripts/bundle-runtime-linux.sh).
"""

import hashlib
import json
import os
import random
import sys
import time
from multiprocessing import Pool

import benchlib as b

TOOLS = ("compress", "split")


def pages_of(n):
    return 1 + n % 3


def make(args):
    path, n = args
    b.pdfs.image_pdf(path, pages=pages_of(n), pixels=(500, 380), seed=n)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def all_files(root):
    return {os.path.join(d, f) for d, _, names in os.walk(root) for f in names}


def ours(home, app_pids):
    """Live workers and keep-awake processes started by these runs: their environment names our
    home folder (so other runs on the machine don't count), or they watch one of our app pids."""
    marker = f"XDG_DATA_HOME={home}".encode()
    found = []
    for pid, cmd in b.driver.processes_matching("vrm_worker.py", "systemd-inhibit", "tail --pid"):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if marker in env or any(f"--pid={p}" in cmd or f"--pid {p}" in cmd for p in app_pids):
            found.append((pid, cmd))
    return found


def saved_after(home, t):
    """True once both queue files were written after `t` with jobs in them."""
    for tool in TOOLS:
        path = home.queue_file(tool)
        try:
            if os.path.getmtime(path) < t or not json.load(open(path))["jobs"]:
                return False
        except (OSError, ValueError, KeyError):
            return False
    return True


def outputs_now(inputs, hashes):
    """Path -> inode of every output there now; a killed run's partials, which its workers'
    cleaners may be deleting at this moment, are not outputs."""
    found = {}
    for p in all_files(inputs):
        if p in hashes or ".vrm-partial" in p:
            continue
        try:
            found[p] = os.stat(p).st_ino
        except FileNotFoundError:
            pass
    return found


def journaled(home):
    """Jobs that finished after the last queue save: the journals' lines."""
    lines = 0
    for tool in TOOLS:
        try:
            with open(home.queue_file(tool)[:-len(".json")] + ".journal", "rb") as f:
                lines += f.read().count(b"\n")
        except OSError:
            pass
    return lines


def main():
    count = b.count_arg(300)
    kills = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else None)
    failures = []
    home = b.Home(prefix="keslo-reliability-")
    app_pids = []
    try:
        inputs = os.path.join(home.path, "in")
        paths = []
        for n in range(count):
            paths.append(os.path.join(inputs, f"d{n % 7}", f"doc-{n:04d}.pdf"))
            os.makedirs(os.path.dirname(paths[-1]), exist_ok=True)
        with Pool(min(8, os.cpu_count() or 4)) as pool:
            pool.map(make, [(p, n) for n, p in enumerate(paths)])
        hashes = {p: digest(p) for p in paths}

        t0 = time.monotonic()
        restarts = []
        for cycle in range(kills + 1):
            app = b.Headless(home.env())
            app_pids.append(app.pid)
            if cycle == 0:
                for tool in TOOLS:
                    app.call("add_paths", tool=tool, paths=[inputs], timeout=600)
                app.call("set_settings", tool="compress", settings={"parallelFiles": 4})
                app.call("set_settings", tool="split", settings={"parallelFiles": 4, "mode": "every", "every": 1})
            else:
                states = {tool: app.call("get_snapshot", tool=tool)["state"] for tool in TOOLS}
                restarts[-1]["states"] = states
            started = time.time()
            for tool in TOOLS:
                app.call("start", tool=tool)
            if cycle == kills:
                break
            while not saved_after(home, started):
                if time.time() - started > 120:
                    failures.append(f"cycle {cycle}: no queue save in 120 s")
                    break
                time.sleep(0.05)
            time.sleep(rng.uniform(0.2, 4.0))
            app.kill()
            before = outputs_now(inputs, hashes)
            time.sleep(1.5)  # the workers' parent watch polls every half second
            restarts.append({"at": round(time.monotonic() - t0, 1), "left": len(ours(home.path, app_pids)),
                             "outputs": before, "journaled": journaled(home)})

        snaps = app.wait_idle(TOOLS, 3600)
        total_s = time.monotonic() - t0
        code = app.quit()
        if code != 0:
            failures.append(f"the last run ended with {code}")
        time.sleep(1)

        statuses = {tool: {} for tool in TOOLS}
        referenced = set()
        for tool in TOOLS:
            for j in snaps[tool]["jobs"]:
                statuses[tool][j["status"]] = statuses[tool].get(j["status"], 0) + 1
                if j["status"] != "done":
                    failures.append(f"{tool} job {j['id']} {j['input']}: {j['status']}: {j['message']}")
                referenced.update(p for p in [j["output"], *j["outputs"]] if p)
            if len(snaps[tool]["jobs"]) != count:
                failures.append(f"{tool}: {len(snaps[tool]['jobs'])} jobs, expected {count}")

        changed = [p for p, h in hashes.items() if not os.path.exists(p) or digest(p) != h]
        partials = [p for d, dirs, names in os.walk(home.path) for p in (*dirs, *names) if ".vrm-partial" in p]
        survivors = ours(home.path, app_pids)
        produced = {p for p in all_files(inputs) if p not in hashes}
        unreferenced = produced - referenced
        rewritten = {p for r in restarts for p, ino in r["outputs"].items()
                     if p in produced and os.stat(p).st_ino != ino}
        missing = [p for p in referenced if not os.path.exists(p)]
        expected = {"compress": count, "split": sum(pages_of(n) for n in range(count))}
        outputs = {tool: len([p for p in produced if p.endswith("_compressed.pdf") == (tool == "compress")])
                   for tool in TOOLS}
        for tool in TOOLS:
            if outputs[tool] != expected[tool]:
                failures.append(f"{tool}: {outputs[tool]} outputs, expected {expected[tool]}")
        for what, items in (("originals changed", changed), ("partials left", partials),
                            ("processes left", survivors), ("outputs missing", missing),
                            ("outputs written twice", unreferenced)):
            if items:
                failures.append(f"{what}: {len(items)}, e.g. {sorted(map(str, items))[:3]}")

        rows = [("files", f"{count} on {', '.join(TOOLS)}, {kills} kills"),
                ("kills", "; ".join(f"at {r['at']} s, {r['left']} processes left after 1.5 s, "
                                    f"{r['journaled']} jobs finished since the last save, "
                                    f"restart states {r.get('states')}" for r in restarts)),
                ("whole run", f"{total_s:.1f} s")]
        rows += [(f"{tool} jobs", ", ".join(f"{k} {v}" for k, v in sorted(statuses[tool].items())))
                 for tool in TOOLS]
        rows += [(f"{tool} outputs", f"{outputs[tool]} (expected {expected[tool]})") for tool in TOOLS]
        rows += [("originals changed", str(len(changed))),
                 ("partials left", str(len(partials))),
                 ("workers/keep-awake left", str(len(survivors))),
                 ("outputs written twice", f"{len(unreferenced)} left beside the kept one, "
                                           f"{len(rewritten)} rewritten in place"),
                 ("result", "ok" if not failures else "FAILED")]
        b.table(rows, f"reliability: {kills} kills during compress + split")
        for p in sorted(unreferenced)[:3]:
            print("  e.g. written twice:", os.path.relpath(p, inputs))
        for f in failures[:20]:
            print("  -", f)
        return 1 if failures else 0
    finally:
        home.cleanup()


if __name__ == "__main__":
    sys.exit(main())
