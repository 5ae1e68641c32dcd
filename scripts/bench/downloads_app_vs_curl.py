#!/usr/bin/python3
"""Downloads: the app (keslo-headless) against the shell tools doing the same work, on the same files
and the same loopback server, in one run. Each case prints its ratio (baseline time / app time) and
the app's peak memory growth (VmHWM of keslo-headless, reset before the call), which must stay under
32 MB: no download is held in memory.

  case                                   baseline                                      target
  download and install a ~200 MB engine  curl -s URL | tee f | sha256sum; tar --zstd -xf f  0.80x
  import the same archive                sha256sum f; tar --zstd -xf f                  0.85x
  the name finder at its real sizes      curl + sha256sum per file                      0.85x

Usage: scripts/bench/downloads_app_vs_curl.py [engine_mb=200] [runs=2]
Needs a build (build/bin/keslo-headless, KESLO_TESTS on) and its runtime
(scripts/bundle-runtime-linux.sh). The files (about 1 GB in all) are made in a temporary folder and
deleted afterwards.
"""

import os
import shutil
import subprocess
import sys
import time

import benchlib as b

sys.path.insert(0, os.path.join(b.ROOT, "src", "runtime_download", "tests"))
sys.path.insert(0, os.path.join(b.ROOT, "src", "name_model", "tests"))
import engine_fixture as fixture  # noqa: E402
import test_name_model_real_size as model  # noqa: E402
from loopback_server import LoopbackServer  # noqa: E402

RSS_LIMIT_MB = 32
for proxy in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
    os.environ.pop(proxy, None)


def kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(field)


def timed_call(app, cmd, **args):
    """Seconds for one command, and the peak RSS growth (MB) of the app while it ran."""
    with open(f"/proc/{app.pid}/clear_refs", "w") as f:
        f.write("5")  # the peak starts again from the current size
    before = kib(app.pid, "VmRSS")
    t0 = time.monotonic()
    answer = app.call(cmd, timeout=1800, **args)
    elapsed = time.monotonic() - t0
    if answer is not None:
        raise RuntimeError(f"{cmd}: {answer}")
    return elapsed, (kib(app.pid, "VmHWM") - before) / 1024


def shell_time(script, runs):
    best = None
    for _ in range(runs):
        t0 = time.monotonic()
        subprocess.run(["bash", "-c", "set -eo pipefail; " + script], check=True, stdout=subprocess.DEVNULL)
        took = time.monotonic() - t0
        best = took if best is None else min(best, took)
    return best


def app_time(env_for, cmd, runs, **args):
    """The best of `runs` fresh apps, each with its own data folder; the largest memory growth."""
    best, rss = None, 0.0
    for _ in range(runs):
        home = b.Home(prefix="keslo-bench-dl-")
        app = b.Headless(env_for(home))
        try:
            took, grew = timed_call(app, cmd, **args)
        finally:
            app.quit()
            home.cleanup()
        best = took if best is None else min(best, took)
        rss = max(rss, grew)
    return best, rss


def rows(name, direct_s, app_s, rss, target):
    verdict = "ok" if rss < RSS_LIMIT_MB else "OVER"
    return [(name, f"baseline {direct_s:.2f} s, app {app_s:.2f} s"), b.ratio_row(app_s, direct_s, target),
            ("  peak RSS growth", f"{rss:.1f} MB (limit {RSS_LIMIT_MB} MB) {verdict}")]


def main():
    engine_mb = b.count_arg(200)
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    with b.Workdir("keslo-bench-downloads-") as work:
        archive = os.path.join(work, f"{fixture.ENGINE_ID}.tar.zst")
        size, sha = fixture.make_engine(archive, pad_files=engine_mb - 4, small_files=2000)
        hub = os.path.join(work, "hub")
        digests = model.make_hub(hub)
        server = LoopbackServer()
        try:
            url_path = f"/runtime/linux-x86_64/{fixture.ENGINE_ID}.tar.zst"
            server.serve(url_path, file=archive)
            for _, remote, _ in model.FILES:
                server.serve(f"{model.REPO}/{remote}", file=os.path.join(hub, remote))
            manifest = fixture.manifest(server.url(url_path), size, sha)
            out = os.path.join(work, "out")

            fresh = f"rm -rf {out} {work}/f; mkdir -p {out}; "
            download_s = shell_time(fresh + f"curl -s {server.url(url_path)} | tee {work}/f | sha256sum; "
                                    f"tar --zstd -xf {work}/f -C {out}", runs)
            import_s = shell_time(f"rm -rf {out}; mkdir -p {out}; sha256sum {archive}; "
                                  f"tar --zstd -xf {archive} -C {out}", runs)
            model_s = shell_time(f"rm -rf {out}; mkdir -p {out}; " + "; ".join(
                f"curl -s -o {out}/{local} {server.url(model.REPO + '/' + remote)} && sha256sum {out}/{local}"
                for local, remote, _ in model.FILES), runs)
            shutil.rmtree(out, ignore_errors=True)

            def engine_env(home):
                return home.env(VRM_RUNTIME_DIR=b.driver.RUNTIME, VRM_TEST_RUNTIME_MANIFEST=manifest)

            stub = model.stub_runtime(os.path.join(work, "stub-runtime"))

            def model_env(home):
                return home.env(VRM_RUNTIME_DIR=stub, VRM_NAME_MODEL_DIR=os.path.join(home.path, "name-model"),
                                VRM_TEST_MODEL_HUB=server.base, VRM_TEST_MODEL_SHA256=",".join(digests))

            app_download, rss_download = app_time(engine_env, "download_runtime", runs)
            app_import, rss_import = app_time(engine_env, "import_runtime", runs, path=archive)
            app_model, rss_model = app_time(model_env, "download_name_model", runs)
        finally:
            server.close()

        b.table([("engine archive", f"{size / 1e6:.0f} MB, {engine_mb - 4} random files and 2000 small ones"),
                 ("name finder", f"{model.TOTAL / 1e6:.0f} MB in two files"),
                 *rows("download and install", download_s, app_download, rss_download, 0.8),
                 *rows("import", import_s, app_import, rss_import, 0.85),
                 *rows("name finder", model_s, app_model, rss_model, 0.85)],
                f"downloads: app vs curl, sha256sum and tar (best of {runs})")


if __name__ == "__main__":
    main()
