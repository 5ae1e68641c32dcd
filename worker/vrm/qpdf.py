"""qpdf's command line for the page work on plain files: a qpdf process copies the pages of such
a file in less time than loading pikepdf into the worker takes. Anything this module is unsure
of is left to the pikepdf path, which reads every file and words every failure."""

import os
import re
import subprocess

_TRAILER_ROOT = re.compile(rb"^<<.*/Root (\d+) (\d+) R\b", re.MULTILINE)


def _run(args, cwd=None):
    """qpdf's output, or None unless it ran cleanly (no error, no warning)."""
    try:
        proc = subprocess.run(["qpdf", *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=cwd)
    except OSError:
        return None  # not installed, among others
    if proc.returncode != 0 or proc.stderr.strip():
        return None
    return proc.stdout


def plain_page_count(path):
    """The page count of a file whose pages qpdf may copy as they are, else None: it reads
    without a warning, has pages, is not encrypted, and has no form (whose fields must follow
    their pages) and no signature permissions."""
    # Absolute, so that no file name can be taken for an option.
    path = os.path.abspath(path)
    shown = _run(["--show-npages", "--show-encryption", "--show-object=trailer", path])
    if shown is None:
        return None
    lines = shown.splitlines()
    if len(lines) < 3 or not lines[0].isdigit() or b"File is not encrypted" not in lines[1:]:
        return None
    count = int(lines[0])
    root = _TRAILER_ROOT.search(shown)
    if count < 1 or root is None or b"/Encrypt" in shown:
        return None
    catalog = _run([f"--show-object={int(root.group(1))},{int(root.group(2))}", path])
    if catalog is None or not catalog.startswith(b"<<") or \
            b"/AcroForm" in catalog or b"/Perms" in catalog:
        return None
    return count


_SPLIT_NAME = re.compile(r"^split-(\d+)(?:-(\d+))?\.pdf$")


def split_every(path, folder, every, on_file):
    """Cuts the file into parts of `every` pages in `folder`: {first page: file name}, or None
    (with nothing left behind) when qpdf failed. `on_file` is called as each part is written."""
    # qpdf puts the page numbers into the name at "%d"; the name is relative, so no path of the
    # user's (which might hold a "%d" itself) is ever expanded.
    args = ["qpdf", "--verbose", f"--split-pages={int(every)}", os.path.abspath(path),
            "split-%d.pdf"]
    try:
        proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, cwd=folder)
    except OSError:
        return None
    with proc:
        for line in proc.stdout:
            if line.startswith(b"qpdf: wrote file "):
                on_file()
    parts = {}
    for name in os.listdir(folder):
        match = _SPLIT_NAME.match(name)
        if match:
            parts[int(match.group(1))] = name
    if proc.returncode != 0:
        for name in parts.values():
            os.unlink(os.path.join(folder, name))
        return None
    return parts
