"""A fixture OCR engine, built at test time: a ".tar.zst" archive with the layout of a worker
runtime whose python/bin/python3 is a stub that runs Debian's Python 3.11, and whose libraries,
tools and Tesseract data are links to the system's (as scripts/bundle-runtime-linux.sh lays them
out). Padding files make it as large as a case needs."""

import glob
import hashlib
import io
import os
import random
import subprocess
import tarfile

ENGINE_ID = "5dfda9a7ae3f2b3d"
TOOLS = ("tesseract", "gs", "qpdf", "pngquant", "pdftotext", "pdftoppm", "pdfinfo", "unpaper", "jbig2")
STUB_PYTHON = b'#!/bin/sh\nexec /usr/bin/python3.11 "$@"\n'


def tessdata():
    found = [d for d in glob.glob("/usr/share/tesseract-ocr/*/tessdata") if os.path.exists(f"{d}/eng.traineddata")]
    return sorted(found)[-1]


def padding(size, seed):
    """`size` bytes that do not repeat, the same for the same seed."""
    out = bytearray()
    block = 0
    while len(out) < size:
        out += random.Random(seed * 1_000_003 + block).randbytes(min(1 << 20, size - len(out)))
        block += 1
    return bytes(out)


def make_engine(path, pad_files=0, pad_size=1 << 20, small_files=0, seed=1, top=""):
    """Writes the engine archive to `path` (".tar.zst"); returns (size, sha256). `top` puts
    everything inside an extra folder of that name."""
    tar_path = path[:-len(".zst")] if path.endswith(".zst") else path + ".tar"
    with tarfile.open(tar_path, "w", format=tarfile.PAX_FORMAT) as t:
        def add(name, data=None, link=None, mode=0o644, kind=None):
            info = tarfile.TarInfo(top + name)
            info.mtime = 1_700_000_000
            if link is not None:
                info.type, info.linkname = tarfile.SYMTYPE, link
            elif kind == "dir":
                info.type, info.mode = tarfile.DIRTYPE, 0o755
            else:
                info.mode, info.size = mode, len(data)
            t.addfile(info, io.BytesIO(data) if data is not None else None)

        for folder in ("python", "python/bin", "python/lib", "python/lib/python3", "bin", "pad"):
            add(folder, kind="dir")
        add("python/bin/python3", STUB_PYTHON, mode=0o755)
        add("python/lib/python3.11", link="/usr/lib/python3.11")
        add("python/lib/python3/dist-packages", link="/usr/lib/python3/dist-packages")
        add("tessdata", link=tessdata())
        for tool in TOOLS:
            if os.path.exists(f"/usr/bin/{tool}"):
                add(f"bin/{tool}", link=f"/usr/bin/{tool}")
        for n in range(pad_files):
            add(f"pad/random-{n:04d}.bin", padding(pad_size, seed + n))
        for n in range(small_files):
            add(f"pad/text-{n:05d}.py", (f"# module {n}\n" + "def f(x):\n    return x * %d\n" % n) .encode() * 100)
    subprocess.run(["zstd", "-q", "-f", "-T0", "--rm", tar_path, "-o", path], check=True)
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return os.path.getsize(path), digest.hexdigest()


def manifest(url, size, sha256, engine_id=ENGINE_ID, platform="linux-x86_64"):
    import json
    return json.dumps({platform: {"id": engine_id, "url": url, "size": size, "sha256": sha256}})
