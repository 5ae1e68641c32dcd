#!/usr/bin/env bash
# The worker's compress tool (balanced preset) against Ghostscript's /ebook preset and a lossless
# qpdf rewrite, on real-world-like PDFs made here: camera photos (JPEG with sensor noise), page
# scans, images with soft masks (also with a /Mask beside the /SMask), CMYK photos (JPEG with an
# inverting /Decode, and Flate), a long text document, and flat charts. Prints each file's size
# and the text kept (share of the input's words that pdftotext still finds), then the targets:
# total output at most 0.8x gs's, and on the long text document at most 1.5x gs's time.
#
#   scripts/bench/compress_vs_gs.sh [copies=1]
#
# KESLO_WORKER names another worker script (default: worker/vrm_worker.py of this checkout).
# Needs Debian's python3 with pikepdf, Pillow and reportlab, and gs, qpdf and pdftotext on PATH.
set -euo pipefail

copies=${1:-1}
root=$(cd "$(dirname "$0")/../.." && pwd)
worker=${KESLO_WORKER:-$root/worker/vrm_worker.py}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

exec /usr/bin/python3 - "$work" "$copies" "$worker" <<'PY'
import collections
import io
import os
import random
import subprocess
import sys
import time

import pikepdf
from PIL import Image, ImageDraw, ImageFilter, ImageFont
from reportlab.lib.utils import ImageReader
from reportlab.pdfgen import canvas

work, copies, worker = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rng = random.Random(7)
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
WORDS = ("invoice account harbour report summary quarterly customer balance payment statement "
         "delivery address reference total amount period service contract schedule").split()


def sentence(n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def camera_photo(w, h, seed):
    """Smooth scene, fine detail and sensor noise, as a camera's JPEG."""
    r = random.Random(seed)
    base = Image.linear_gradient("L").rotate(r.randrange(360)).resize((w, h))
    detail = Image.effect_noise((w, h), 60).filter(ImageFilter.GaussianBlur(2))
    scene = Image.merge("RGB", (base, Image.radial_gradient("L").resize((w, h)), detail))
    noise = Image.merge("RGB", [Image.effect_noise((w, h), 18)] * 3)
    return Image.blend(scene, noise, 0.12)


def jpeg(image, quality=92):
    buffer = io.BytesIO()
    image.save(buffer, "JPEG", quality=quality)
    buffer.seek(0)
    return buffer


def scan_page(seed, dpi=300):
    """A grey page scan: typed lines, paper grain, a slight tilt."""
    r = random.Random(seed)
    page = Image.new("L", (int(8.27 * dpi), int(11.69 * dpi)), 246)
    draw = ImageDraw.Draw(page)
    font = ImageFont.truetype(FONT, dpi // 7)
    for line in range(40):
        draw.text((dpi, dpi + line * dpi // 4), sentence(9), fill=r.randrange(20, 60), font=font)
    grain = Image.effect_noise(page.size, 12)
    return Image.blend(page, grain, 0.08).rotate(0.4, fillcolor=246)


def logo_rgba(size):
    image = Image.new("RGBA", size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    for i in range(0, size[0] // 2, 6):
        draw.ellipse([i, i, size[0] - i, size[1] - i], fill=(200 - i % 200, 60, 30 + i % 200, 255 - i % 255))
    return image


def chart(w, h):
    image = Image.new("RGB", (w, h), "white")
    draw = ImageDraw.Draw(image)
    for i in range(8):
        x = 40 + i * (w - 80) // 8
        draw.rectangle([x, rng.randrange(h // 3, h - 40), x + (w - 80) // 10, h - 40],
                       fill=tuple(rng.randrange(256) for _ in range(3)))
    return image


def document(path, pages, draw_page):
    c = canvas.Canvas(path)
    for n in range(pages):
        c.setFont("Helvetica", 11)
        c.drawString(72, 780, f"Page {n + 1}: {sentence(8)}")
        draw_page(c, n)
        c.showPage()
    c.save()
    return path


def with_image_entries(path, **entries):
    """Sets stream entries on every image of the file (e.g. a /Mask beside an /SMask)."""
    with pikepdf.open(path, allow_overwriting_input=True) as pdf:
        for page in pdf.pages:
            for _, image in page.images.items():
                for key, value in entries.items():
                    image[f"/{key}"] = value(pdf, image) if callable(value) else value
        pdf.save(path)
    return path


def cmyk_pdf(path, jpeg_encoded, seed):
    """One CMYK photo per page: as JPEG the way Adobe's tools store it (inverted samples and a
    /Decode that turns them back; Pillow writes CMYK JPEGs inverted), else Flate."""
    pdf = pikepdf.new()
    for n in range(2):
        photo = camera_photo(2000, 1500, seed + n).convert("CMYK")
        if jpeg_encoded:
            stream = pikepdf.Stream(pdf, jpeg(photo, 92).getvalue())
            stream.Filter = pikepdf.Name.DCTDecode
            stream.Decode = pikepdf.Array([1, 0] * 4)
        else:
            import zlib
            stream = pikepdf.Stream(pdf, zlib.compress(photo.tobytes(), 6))
            stream.Filter = pikepdf.Name.FlateDecode
        stream.Type, stream.Subtype = pikepdf.Name.XObject, pikepdf.Name.Image
        stream.Width, stream.Height = photo.size
        stream.BitsPerComponent, stream.ColorSpace = 8, pikepdf.Name.DeviceCMYK
        page = pdf.add_blank_page(page_size=(595, 842))
        font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                                                    BaseFont=pikepdf.Name.Helvetica))
        page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im0=stream),
                                            Font=pikepdf.Dictionary(F1=font))
        text = f"BT /F1 11 Tf 72 780 Td (Brochure page {n + 1} {sentence(6)}) Tj ET".encode()
        page.Contents = pdf.make_stream(text + b" q 451 0 0 338 72 300 cm /Im0 Do Q")
    pdf.save(path)
    return path


def make_files():
    files = []
    for k in range(copies):
        s = 100 * k
        files.append(document(f"{work}/photos-{k}.pdf", 3, lambda c, n: c.drawImage(
            ImageReader(jpeg(camera_photo(2400, 1800, s + n))), 72, 250, width=451, height=338)))
        files.append(document(f"{work}/scan-{k}.pdf", 3, lambda c, n: c.drawImage(
            ImageReader(scan_page(s + n)), 0, 0, width=595, height=842)))
        files.append(document(f"{work}/scan-jpeg-{k}.pdf", 3, lambda c, n: c.drawImage(
            ImageReader(jpeg(scan_page(s + n + 50), 85)), 0, 0, width=595, height=842)))
        files.append(document(f"{work}/masks-{k}.pdf", 2, lambda c, n: c.drawImage(
            ImageReader(logo_rgba((1800, 1800))), 150, 300, width=300, height=300, mask="auto")))
        both = document(f"{work}/smask-and-mask-{k}.pdf", 2, lambda c, n: c.drawImage(
            ImageReader(logo_rgba((1800, 1800))), 150, 300, width=300, height=300, mask="auto"))
        files.append(with_image_entries(both, Mask=lambda pdf, image: pikepdf.Array([0, 0, 0, 0, 0, 0])))
        files.append(cmyk_pdf(f"{work}/cmyk-jpeg-{k}.pdf", True, s))
        files.append(cmyk_pdf(f"{work}/cmyk-flate-{k}.pdf", False, s + 7))
        files.append(document(f"{work}/charts-{k}.pdf", 2, lambda c, n: c.drawImage(
            ImageReader(chart(1800, 1350)), 72, 250, width=451, height=338)))
    logo = ImageReader(logo_rgba((600, 600)))

    def text_page(c, n):
        c.drawImage(logo, 480, 760, width=60, height=60, mask="auto")
        for line in range(48):
            c.drawString(72, 750 - line * 14, sentence(11))
        if n % 10 == 9:
            c.drawImage(ImageReader(chart(1200, 900)), 300, 80, width=220, height=165)
    files.append(document(f"{work}/long-text.pdf", 117, text_page))
    return files


def timed(args):
    t0 = time.monotonic()
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - t0


def keslo(source, target):
    request = ('{"input":%s,"options":{"invalidateSignatures":false,"jpegQuality":75,'
               '"preset":"balanced","reduceColours":true,"removeMetadata":false,'
               '"removeThumbnails":true,"targetDpi":150},"output":%s,"tool":"compress"}')
    import json
    data = (request % (json.dumps(source), json.dumps(target))).encode()
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env.update(PYTHONDONTWRITEBYTECODE="1", PYTHONNOUSERSITE="1", PYTHONUTF8="1")
    t0 = time.monotonic()
    subprocess.run(["/usr/bin/python3", worker, "-"], input=data, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.monotonic() - t0
    if not os.path.exists(target) or os.path.getsize(target) == 0:
        # No savings (code 6) writes nothing: the input is the result then.
        subprocess.run(["cp", source, target], check=True)
    return elapsed


def gs(source, target):
    return timed(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                  "-dPDFSETTINGS=/ebook", f"-sOutputFile={target}", source])


def qpdf(source, target):
    return timed(["qpdf", "--recompress-flate", "--compression-level=9",
                  "--object-streams=generate", source, target])


def words(path):
    proc = subprocess.run(["pdftotext", "-q", path, "-"], capture_output=True)
    return collections.Counter(proc.stdout.decode("utf-8", "replace").split())


def kept(source_words, path):
    if not source_words:
        return "-"
    if not os.path.exists(path):
        return "0%"
    common = sum((source_words & words(path)).values())
    return f"{100 * common / sum(source_words.values()):.0f}%"


def size(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


files = make_files()
tools = {"keslo": keslo, "gs-ebook": gs, "qpdf": qpdf}
totals = collections.Counter()
print(f"{'file':<22} {'input':>10} " + " ".join(f"{name:>10} {'text':>5}" for name in tools))
for source in files:
    name = os.path.basename(source)
    source_words = words(source)
    row = [f"{name:<22} {size(source):>10}"]
    totals["input"] += size(source)
    for tool, run in tools.items():
        target = f"{work}/{tool}-{name[:-4]}.vrm-partial.pdf"
        run(source, target)
        totals[tool] += size(target)
        row.append(f"{size(target):>10} {kept(source_words, target):>5}")
    print(" ".join(row))
print(f"{'total':<22} {totals['input']:>10} "
      + " ".join(f"{totals[tool]:>10} {'':>5}" for tool in tools))

long_text = files[-1]
times = {tool: min(run(long_text, f"{work}/t-{tool}.vrm-partial.pdf") for _ in range(3))
         for tool, run in (("keslo", keslo), ("gs-ebook", gs))}


def verdict(value, target):
    return "meets target" if value <= target else "ABOVE TARGET"


size_ratio = totals["keslo"] / totals["gs-ebook"]
time_ratio = times["keslo"] / times["gs-ebook"]
print()
print(f"  size keslo/gs-ebook       {size_ratio:.2f}x (target 0.80x or less) {verdict(size_ratio, 0.8)}")
print(f"  size keslo/qpdf           {totals['keslo'] / totals['qpdf']:.2f}x")
print(f"  time on long-text.pdf     keslo {times['keslo']:.2f} s, gs {times['gs-ebook']:.2f} s: "
      f"{time_ratio:.2f}x (target 1.50x or less) {verdict(time_ratio, 1.5)}")
PY
