"""The name-finder download at its real sizes (16,331,948 + 349,120,924 bytes) through
keslo-headless, from a loopback hub, with a stub runtime whose probe succeeds: the progress
threshold of a two-hundredth of the total, the last event at the total, one "changed" event,
and the model installed. The files are made from a fixed seed in a temporary folder and deleted
afterwards."""

import hashlib
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "lib", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "runtime_download", "tests"))
from engine_fixture import padding  # noqa: E402
from headless_driver import Headless, Home  # noqa: E402
from loopback_server import LoopbackServer  # noqa: E402

REPO = "/onnx-community/gliner_multi_pii-v1/resolve/2e0397a7e8a250d76c37122232b3cbde42c8d629"
FILES = (("tokenizer.json", "tokenizer.json", 16_331_948), ("model_int8.onnx", "onnx/model_int8.onnx", 349_120_924))
TOTAL = 365_452_872

for proxy in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
    os.environ.pop(proxy, None)


def write_model_file(path, size, seed):
    """Writes the file and returns its SHA-256."""
    digest = hashlib.sha256()
    with open(path, "wb") as f:
        left, block = size, 0
        while left:
            chunk = padding(min(left, 64 << 20), seed * 1000 + block)
            f.write(chunk)
            digest.update(chunk)
            left -= len(chunk)
            block += 1
    return digest.hexdigest()


def make_hub(folder):
    digests = []
    for n, (_, remote, size) in enumerate(FILES):
        path = os.path.join(folder, remote)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        digests.append(write_model_file(path, size, seed=n + 1))
    return digests


def stub_runtime(folder):
    python = os.path.join(folder, "python", "bin", "python3")
    os.makedirs(os.path.dirname(python))
    with open(python, "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(python, 0o755)
    return folder


def test_real_sizes_through_the_app():
    work = tempfile.mkdtemp(prefix="keslo-name-model-")
    home = Home(prefix="keslo-name-model-home-")
    server = LoopbackServer()
    try:
        digests = make_hub(os.path.join(work, "hub"))
        for _, remote, _ in FILES:
            server.serve(f"{REPO}/{remote}", file=os.path.join(work, "hub", remote))
        model_dir = os.path.join(work, "name-model")
        env = home.env(VRM_RUNTIME_DIR=stub_runtime(os.path.join(work, "rt")), VRM_NAME_MODEL_DIR=model_dir,
                       VRM_TEST_MODEL_HUB=server.base, VRM_TEST_MODEL_SHA256=",".join(digests))
        app = Headless(env)
        try:
            assert app.call("name_model_status") == {"installed": False, "downloading": False, "sizeBytes": TOTAL}
            assert app.call("download_name_model", timeout=600) is None
            time.sleep(0.3)
            seen = [e for e in app.drain_events() if e["event"].startswith("app://name-model-")]
            assert app.call("name_model_status") == {"installed": True, "downloading": False, "sizeBytes": TOTAL}
        finally:
            app.quit()
        progress = [e["payload"] for e in seen if e["event"] == "app://name-model-progress"]
        assert [e["event"] for e in seen][-1] == "app://name-model-changed"
        assert [e["event"] for e in seen].count("app://name-model-changed") == 1
        assert progress[0]["downloaded"] > TOTAL // 200 == 1_827_264
        last = 0
        for p in progress:
            assert p["total"] == TOTAL
            assert p["downloaded"] == TOTAL or p["downloaded"] - last > TOTAL // 200, (p, last)
            last = p["downloaded"]
        assert last == TOTAL
        assert len(progress) <= 201
        assert sorted(os.listdir(model_dir)) == ["model_int8.onnx", "tokenizer.json"]
        for local, _, size in FILES:
            assert os.path.getsize(os.path.join(model_dir, local)) == size
        assert not os.path.exists(model_dir + ".part")
        assert server.paths() == [f"{REPO}/{remote}" for _, remote, _ in FILES]
    finally:
        server.close()
        home.cleanup()
        shutil.rmtree(work, ignore_errors=True)
