#!/usr/bin/env bash
# Output size of the worker's compress tool against Ghostscript's /ebook preset and a plain qpdf
# rewrite, on generated image-heavy PDFs. Usage: compress_vs_gs.sh [count] (default 50).
# Needs Debian's python3 with pikepdf, Pillow and reportlab, and gs and qpdf on PATH.
set -euo pipefail

count=${1:-50}
root=$(cd "$(dirname "$0")/../.." && pwd)
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$python" - "$work" "$count" <<'PY'
import random, sys
from PIL import Image, ImageDraw
from reportlab.lib.utils import ImageReader
from reportlab.pdfgen import canvas

work, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)

def photo(w, h):
    red = Image.linear_gradient("L").resize((w, h)).rotate(rng.randrange(360))
    green = Image.effect_noise((w, h), rng.randrange(10, 40)).point(lambda v: min(255, v + 40))
    blue = Image.radial_gradient("L").resize((w, h))
    return Image.merge("RGB", (red, green, blue))

def chart(w, h):
    image = Image.new("RGB", (w, h), "white")
    draw = ImageDraw.Draw(image)
    for i in range(8):
        x = 40 + i * (w - 80) // 8
        draw.rectangle([x, rng.randrange(h // 3, h - 40), x + (w - 80) // 10, h - 40],
                       fill=tuple(rng.randrange(256) for _ in range(3)))
    return image

kinds = [photo, chart, lambda w, h: photo(w, h).convert("L")]
for n in range(count):
    c = canvas.Canvas(f"{work}/in-{n:03d}.pdf")
    for page in range(1 + n % 3):
        c.setFont("Helvetica", 14)
        c.drawString(72, 760, f"Document {n} page {page + 1}: some text that must survive.")
        w, h = rng.choice([(1200, 900), (1800, 1350), (2400, 1800)])
        image = kinds[(n + page) % len(kinds)](w, h)
        c.drawImage(ImageReader(image), 72, 200, width=468, height=351)
        c.showPage()
    c.save()
PY

size() { stat -c %s "$1" 2>/dev/null || echo 0; }
printf '%-12s %12s %12s %12s %12s\n' file input keslo gs-ebook qpdf
total_in=0 total_k=0 total_g=0 total_q=0
for input in "$work"/in-*.pdf; do
  name=$(basename "$input")
  ours="$work/.k-$name.vrm-partial.pdf"
  printf '{"input":"%s","options":{"invalidateSignatures":false,"jpegQuality":75,"preset":"balanced","reduceColours":true,"removeMetadata":false,"removeThumbnails":true,"targetDpi":150},"output":"%s","tool":"compress"}' \
    "$input" "$ours" | "$python" "$root/worker/vrm_worker.py" - >/dev/null || true
  # No savings (code 6) writes nothing: the input is the result then.
  [ -s "$ours" ] || cp "$input" "$ours"
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook \
    -sOutputFile="$work/g-$name" "$input" 2>/dev/null || true
  qpdf --recompress-flate --object-streams=generate "$input" "$work/q-$name" 2>/dev/null || true
  i=$(size "$input") k=$(size "$ours") g=$(size "$work/g-$name") q=$(size "$work/q-$name")
  total_in=$((total_in + i)) total_k=$((total_k + k)) total_g=$((total_g + g)) total_q=$((total_q + q))
  printf '%-12s %12d %12d %12d %12d\n' "$name" "$i" "$k" "$g" "$q"
done
printf '%-12s %12d %12d %12d %12d\n' total "$total_in" "$total_k" "$total_g" "$total_q"
pct() { awk -v a="$1" -v b="$total_in" 'BEGIN { printf "%.1f", 100 * a / b }'; }
printf '%-12s %11s%% %11s%% %11s%% %11s%%\n' "% of input" 100 "$(pct $total_k)" "$(pct $total_g)" "$(pct $total_q)"
